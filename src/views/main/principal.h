#pragma once

#include <QWidget>

class CameraView;
class HeaderBar;
class PlateStrip;
class VisitorsList;
class ZoomButtons;

// The guard's working page: the header over three columns (the visitor list, the cameras,
// the snapshot buttons), sized from the window at every resize. While it is shown, F1
// fetches the list again, F2 puts the cursor in the filter field, wherever the focus is, and
// F3 opens the booth's journal of exits, F5 registers a car whose visitor is not on the list.
// Where the installation reads plates, the plate read at the gate shows over the cameras, and
// F4 filters the list by it.
class Principal : public QWidget
{
    Q_OBJECT
public:
    explicit Principal(QWidget *parent = nullptr);

    HeaderBar *header() const { return m_header; }
    VisitorsList *visitors() const { return m_visitors; }
    CameraView *cameras() const { return m_cameras; }
    ZoomButtons *zoomButtons() const { return m_zoom; }
    // None where plates are not read.
    PlateStrip *plateStrip() const { return m_plateStrip; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void makePlateReading();

    QWidget *m_content;
    HeaderBar *m_header;
    VisitorsList *m_visitors;
    CameraView *m_cameras;
    ZoomButtons *m_zoom;
    PlateStrip *m_plateStrip = nullptr;
};
