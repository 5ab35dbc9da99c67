#pragma once

#include <QImage>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

// A picture of the site server in a box of fixed size: the placeholder picture first, then
// the loaded picture fading in over it, both stretched to the box. When the picture cannot
// be had (no connection, a status other than 200, bytes that are not a picture) the
// placeholder stands centred instead, only ever scaled down. An empty path asks for nothing.
// The width defaults to a quarter of the window's width. A click, or Enter or Space while it
// has the keyboard focus, emits clicked(); a screen reader meets it as a named picture it
// can press.
class ImageNetwork : public QWidget
{
    Q_OBJECT
public:
    enum class State { Placeholder, Loading, Loaded, Failed };

    ImageNetwork(const QString &path, const QString &placeholderAsset, std::optional<int> width, int height,
                 QWidget *parent = nullptr);

    // Shows another picture in the same box (a reused row).
    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    State state() const { return m_state; }
    // The width asked for: the given one, or a quarter of the window's width.
    int preferredWidth() const;
    QSize sizeHint() const override { return {preferredWidth(), m_height}; }

    static QImage placeholder(const QString &asset);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintFocus(QPainter &painter);
    void load(QString path, quint64 generation);

    QString m_path;
    QImage m_placeholder;
    QImage m_picture;
    std::optional<int> m_width;
    int m_height;
    State m_state = State::Placeholder;
    quint64 m_generation = 0; // which setPath() a result belongs to
    QVariantAnimation m_fade;
};
