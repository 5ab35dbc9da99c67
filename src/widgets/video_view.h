#pragma once

#include <QPointer>
#include <QWidget>

class CameraPlayer;

// Shows a player's newest picture on black, scaled to fit without distortion and centred.
// Black until the first picture; no controls. Several views may show one player.
class VideoView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoView(CameraPlayer *player, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CameraPlayer> m_player;
};
