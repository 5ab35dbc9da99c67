#pragma once

#include "models/visitor.h"

#include <QFrame>

#include <array>

class Button;
class ImageNetwork;
class QGridLayout;
class QLabel;
class RichTextGenerator;

// One visitor as a card of three columns: the face picture and the time inside; the plate
// picture and "Reg. salida"; six lines of details. Where the row is too narrow for the
// details beside the pictures, the pictures shrink and "Reg. salida" goes under both; where
// even that leaves them too little room, the details go under the pictures. Rows are few and
// reused: bind() shows another visitor in the same widgets.
class VisitorRow : public QFrame
{
    Q_OBJECT
public:
    explicit VisitorRow(QWidget *parent = nullptr);

    void bind(const Visitor &visitor, int modelRow);
    int modelRow() const { return m_modelRow; }
    qint64 visitorId() const { return m_id; }
    // The push button of "Reg. salida": what keyboard focus lands on.
    QWidget *exitButton() const;
    // What Tab walks in the row, in order: the face picture, the plate picture, the button.
    QList<QWidget *> focusChain() const;
    ImageNetwork *facePicture() const { return m_face; }
    ImageNetwork *platePicture() const { return m_plate; }
    // Follows the window's width: the face picture is a quarter of it, within its column.
    void updatePictureWidth();
    enum class Arrangement {
        Beside,  // full-size pictures, the details beside them
        Compact, // smaller pictures side by side over "Reg. salida", the details beside
        Stacked, // full-size pictures, the details under them
    };
    // Puts the details beside the pictures or under them, for a row of this width. Called
    // before the row's height is asked for that width.
    void arrangeFor(int rowWidth);
    Arrangement arrangement() const { return m_arrangement; }
    bool detailsStacked() const { return m_arrangement == Arrangement::Stacked; }
    QWidget *details() const { return m_details; }
    static Arrangement arrangementFor(int rowWidth);
    static bool detailsStackedFor(int rowWidth) { return arrangementFor(rowWidth) == Arrangement::Stacked; }
    // The least width of the details beside the pictures.
    static int minimumDetailsWidth();

    // The picture paths of a visit: small ones in the row, full ones on the picture page.
    static QString facePath(qint64 id, bool thumbnail);
    static QString platePath(qint64 id, bool thumbnail);
    // "N HORA(S)": whole hours since the entry, cut toward zero; "-- HORA(S)" without one.
    static QString timeInside(const std::optional<QDateTime> &entry, const QDateTime &now);
    // "Salida pendiente de envío (5:32 PM)": the mark of a visitor whose exit waits at the booth.
    static QString pendingText(const QDateTime &pressedAt, const QDateTime &now);
    // "Salida rechazada por el servidor (código N)": the site refused this visitor's exit,
    // until the list changes.
    static QString refusedText(int status);
    QLabel *pendingMark() const { return m_pending; }

signals:
    void pictureTapped(const QString &fullPath);
    void exitRequested(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_modelRow = -1;
    qint64 m_id = 0;
    ImageNetwork *m_face;
    ImageNetwork *m_plate;
    QLabel *m_timeInside;
    Button *m_exit;
    std::array<RichTextGenerator *, 6> m_lines;
    void placePictures();
    void showPending();
    QLabel *m_pending;

    QGridLayout *m_grid;
    QWidget *m_pictures;
    QGridLayout *m_picturesGrid;
    QWidget *m_first;
    QWidget *m_second;
    QWidget *m_details;
    Arrangement m_arrangement = Arrangement::Beside;
};
