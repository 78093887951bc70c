// The backing store's pixels kept across resizes: a window that keeps them and one that repaints
// as Qt does show the same pixels after the same rows came and went.
#include "WidgetTestSupport.h"

#include "widgets/Form.h"
#include "widgets/FramePacer.h"
#include "widgets/StoreListBox.h"
#include "widgets/StorePixels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

constexpr int Row = 20;

// A strip like the ticker: a list that sizes its window by its rows, each row its own colour.
struct Strip
{
    explicit Strip(bool keepPixels) : form("strip")
    {
        form.RemoveCaption();
        form.SetClientWidth(300);
        list = new StoreListBox(form.Client());
        list->SetItemHeight(Row);
        list->SetListWidth(300);
        list->SetPainter(&painter);
        if (keepPixels)
            StorePixels::Of(&form)->AssumeOpaqueImageStore();
    }

    void Fit()
    {
        const auto height = static_cast<int32_t>(list->Count()) * Row;
        form.SetClientHeight(height);
        list->SetListHeight(height);
    }

    // Every paced repaint and resize done, and the events they bring.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            if (list->RepaintPacer().Pending())
                list->RepaintPacer().Fire();
            if (form.GeometryPacer().Pending())
                form.GeometryPacer().Fire();
        }
        QCoreApplication::processEvents();
    }

    // What the window shows: its backing store, as the window system is sent it.
    QImage Picture() const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(form.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Each row in a colour of its own.
    struct Painter final : RowPainter
    {
        explicit Painter(Strip& strip) : strip(strip) {}
        void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) override
        {
            canvas.FillRect(rect);
            canvas.SetTextColor(static_cast<int32_t>(0x102030 * (index % 5 + 1)) & 0xFFFFFF);
            canvas.TextRect(rect, strip.list->Item(index), true);
        }
        Strip& strip;
    };

    Form form;
    StoreListBox* list = nullptr;
    Painter painter{*this};
};

TEST(StorePixels, KeptPixelsAndPlainRepaintsShowTheSame)
{
    Strip kept(true);
    Strip plain(false);
    ASSERT_TRUE(StorePixels::Of(&kept.form)->Active());
    for (Strip* strip : {&kept, &plain}) {
        strip->list->Add("line 0");
        strip->Fit();
        strip->form.ShowAndActivate();
        strip->Settle();
    }
    // Lines come one by one, two at once, then the oldest go: the window grows, moves its rows
    // up as it shrinks, and grows again.
    const std::vector<std::string> steps = {"+", "+", "+", "++", "-", "-", "+", "-", "-", "-"};
    int next = 1;
    for (const std::string& step : steps) {
        SCOPED_TRACE("after " + step + " with " + std::to_string(kept.list->Count()) + " rows");
        for (Strip* strip : {&kept, &plain}) {
            int added = next;
            for (const char c : step) {
                if (c == '+')
                    strip->list->Add("line " + std::to_string(added++));
                else
                    strip->list->Delete(0);
            }
            strip->Fit();
            strip->Settle();
        }
        next += static_cast<int>(std::count(step.begin(), step.end(), '+'));
        ASSERT_EQ(kept.form.size(), plain.form.size());
        EXPECT_TRUE(kept.Picture() == plain.Picture());
    }
}

} // namespace
} // namespace tovrelin::test
