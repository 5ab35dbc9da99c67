#pragma once

#include <QWidget>

class ConfigProvider;
class CameraViewProvider;
class Notice;
class QStackedLayout;
class QToolButton;
class VideoView;
class ZoomableImageView;

// The gate camera three times: player 0 in the left column, players 1 and 2 one above the
// other in the right, each column 30 % of the window's width. On a snapshot, the panel shows
// it instead, zoomable, with a red close button that brings the video back. Switching only
// changes the page shown and the picture: the players and their views are made once.
// Once first shown, it starts the players (init, then connectCameras).
class CameraView : public QWidget
{
    Q_OBJECT
public:
    explicit CameraView(QWidget *parent = nullptr);

    VideoView *videoView(int player) const;
    ZoomableImageView *snapshotView() const { return m_snapshot; }
    QToolButton *closeSnapshotButton() const { return m_close; }
    bool showsSnapshot() const;
    // Says for a while that a snapshot could not be had.
    Notice *snapshotNotice() const { return m_notice; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeVideoPage();
    QWidget *makeSnapshotPage();
    void makeNotice();
    void rebuild();
    void placeOverlays();

    ConfigProvider &m_config;
    CameraViewProvider &m_cameras;
    QStackedLayout *m_pages;
    QWidget *m_videoPage;
    QWidget *m_snapshotPage;
    VideoView *m_views[3];
    ZoomableImageView *m_snapshot;
    QToolButton *m_close;
    Notice *m_notice;
};
