#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class CameraPlayer;
class QLabel;

// Shows a player's newest picture on black, scaled to fit without distortion and centred.
// Black until the first picture; no controls. Several views may show one player.
//
// A small badge over the picture says when the player is not delivering: "Conectando..."
// while the stream is being opened, "Sin señal: reconectando en N s" while the recovery
// waits to try again, "Imagen congelada" when a playing stream has brought no new picture
// for 3 s. It goes as soon as pictures flow again; while they flow it costs nothing.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(CameraPlayer *player, const QString &accessibleName = {}, QWidget *parent = nullptr);
    ~VideoView() override;

    // The badge's text; empty while the picture is live.
    QString badgeText() const;
    QLabel *badge() const { return m_badge; }
    // The player has a picture this view has not painted yet.
    bool isBehind() const;

    static constexpr int kFrozenAfterMs = 3000;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString health() const;
    void updateBadge();

    QPointer<CameraPlayer> m_player;
    QLabel *m_badge;
    int m_badgeWidest = 0; // the badge's widest line when it was last laid out
    QTimer m_watch; // ticks twice a second while shown: the countdown and the frozen check
    quint64 m_paintedSerial = 0;
};
