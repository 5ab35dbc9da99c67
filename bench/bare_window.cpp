// The smallest Qt Widgets program that shows a page: the baseline of the start-up figure.
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {
class Page : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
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
