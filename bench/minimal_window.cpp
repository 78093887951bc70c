// The reference for start-up time: a minimal Qt Widgets program that shows one window, titled
// "TovrelinMinimal", and runs until it is closed or killed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("TovrelinMinimal"));
    window.resize(800, 51);
    window.show();
    return app.exec();
}
