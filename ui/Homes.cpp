#include "ui/Homes.h"

#include "ui/Globals.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace tovrelin {

void ProgramHomes::SetTickerWidth(int32_t width)
{
    Form1->SetWidth(width);
}

void ProgramHomes::SetTickerLeft(int32_t left)
{
    Form1->SetLeft(left);
}

void ProgramHomes::SetTickerTop(int32_t top)
{
    Form1->SetTop(top);
}

void ProgramHomes::SetExpiryInterval(uint32_t milliseconds)
{
    Form1->Timer1->SetInterval(milliseconds);
}

void ProgramHomes::SetTickerFontSize(int32_t points)
{
    FontSpec font = Form1->ListBox1->Font();
    font.SetPoints(points);
    Form1->ListBox1->SetFont(font);
}

void ProgramHomes::SetTickerFontName(const std::string& name)
{
    FontSpec font = Form1->ListBox1->Font();
    font.name = name;
    Form1->ListBox1->SetFont(font);
}

void ProgramHomes::SetLocalHost(const std::string& host)
{
    Form1->TcpServer1.SetLocalHost(host);
}

void ProgramHomes::SetLocalPort(const std::string& port)
{
    Form1->TcpServer1.SetLocalPort(port);
}

int32_t ProgramHomes::TickerWidth() const
{
    return Form1->Width();
}

int32_t ProgramHomes::TickerHeight() const
{
    return Form1->Height();
}

int32_t ProgramHomes::TickerLeft() const
{
    return Form1->Left();
}

int32_t ProgramHomes::TickerTop() const
{
    return Form1->Top();
}

uint32_t ProgramHomes::ExpiryInterval() const
{
    return Form1->Timer1->Interval();
}

int32_t ProgramHomes::TickerFontSize() const
{
    return Form1->ListBox1->Font().Points();
}

std::string ProgramHomes::LocalHost() const
{
    return Form1->TcpServer1.LocalHost();
}

std::string ProgramHomes::LocalPort() const
{
    return Form1->TcpServer1.LocalPort();
}

int32_t ProgramHomes::LogLeft() const
{
    return Form3 != nullptr ? Form3->Left() : Record().LogLeft;
}

int32_t ProgramHomes::LogTop() const
{
    return Form3 != nullptr ? Form3->Top() : Record().LogTop;
}

int32_t ProgramHomes::LogClientWidth() const
{
    return Form3 != nullptr ? Form3->ClientWidth() : Record().LogClientWidth;
}

int32_t ProgramHomes::LogClientHeight() const
{
    return Form3 != nullptr ? Form3->ClientHeight() : Record().LogClientHeight;
}

std::string ProgramHomes::TickerFontName() const
{
    return Form1->ListBox1->Font().name;
}

std::string ProgramHomes::LogFontName() const
{
    return Form3 != nullptr ? Form3->ListBox1->Font().name : Record().LogFontName;
}

int32_t ProgramHomes::DialogLeft() const
{
    return Form2 != nullptr ? Form2->Left() : Record().DialogLeft;
}

int32_t ProgramHomes::DialogTop() const
{
    return Form2 != nullptr ? Form2->Top() : Record().DialogTop;
}

int32_t ProgramHomes::LogFontSize() const
{
    return Form3 != nullptr ? Form3->ListBox1->Font().Points() : Record().LogFontSize;
}

} // namespace tovrelin
