// The smallest Qt Widgets program that shows a page: a window with one button, the baseline
// of the start-up figure.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace {
class Page : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        if (!m_reported) {
            m_reported = true;
            QTimer::singleShot(0, [] { qInfo("first page shown: bare"); });
        }
    }

private:
    bool m_reported = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Page page(QStringLiteral("Iniciar sesion"));
    page.resize(1280, 800);
    page.show();
    return QApplication::exec();
}
