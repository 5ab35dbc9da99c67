#pragma once

#include "widgets/pushed_page.h"

#include <QImage>
#include <QString>

class ZoomableImageView;

// The page "IMAGEN": one picture (of the site server, or the booth's own), on black, to zoom (up to 50 times the
// fitted size) and move. Its back control, or Escape, returns to the page below.
class ImageZoom : public PushedPage
{
    Q_OBJECT
public:
    explicit ImageZoom(const QString &path, QWidget *parent = nullptr);
    // A picture the booth holds itself (an exit's camera picture).
    explicit ImageZoom(const QImage &picture, QWidget *parent = nullptr);

    const QString &path() const { return m_path; }
    ZoomableImageView *view() const { return m_view; }

private:
    ImageZoom(const QString &path, const QImage &picture, QWidget *parent);

    QString m_path;
    ZoomableImageView *m_view;
};
