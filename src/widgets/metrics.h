#pragma once

// Sizes of the screen elements, in logical pixels: one table, read by every widget that
// needs them, beside the theme's colours.
namespace Metrics {

struct ButtonSize
{
    int paddingVertical;
    int paddingHorizontal;
    int cornerRadius;
    int fontSize;
};
inline constexpr ButtonSize kCompactButton{5, 15, 10, 15};
inline constexpr ButtonSize kLargeButton{10, 20, 15, 25};
inline constexpr int kButtonIconGap = 5;  // between icon and caption, only when both show
inline constexpr int kButtonBorder = 1;

inline constexpr int kTextFieldCornerRadius = 4;
inline constexpr int kTextFieldIconSize = 24;
inline constexpr int kTextFieldHeight = 56;
inline constexpr int kTextFieldLabelSize = 16;
inline constexpr int kTextFieldFloatingLabelSize = 12;

inline constexpr int kRichTextFontSize = 15;

// Around and between the parts of a panel (the list's filter, rows and notice).
inline constexpr int kPanelPadding = 8;
inline constexpr int kNoMatchTopMargin = 16;

// A visitor's row: two picture columns and the details.
inline constexpr int kRowFirstColumn = 100;
inline constexpr int kRowSecondColumn = 160;
inline constexpr int kRowFirstPictureHeight = 80;
inline constexpr int kRowSecondPictureHeight = 150;
inline constexpr int kRowSpacing = 8;
inline constexpr int kRowPadding = 8;
inline constexpr int kRowDetailsMinWidth = 160; // below this the details go under the pictures
// Where the pictures at full size leave the details too little room: both smaller, side by
// side, with "Reg. salida" under both.
inline constexpr int kRowCompactFirstColumn = 64;
inline constexpr int kRowCompactSecondColumn = 96;
inline constexpr int kRowCompactFirstPictureHeight = 52;
inline constexpr int kRowCompactSecondPictureHeight = 78;
inline constexpr int kRowFirstColumnGap = 4;   // the face and the time inside
inline constexpr int kRowSecondColumnGap = 6;  // the vehicle and "Reg. salida"
inline constexpr int kRowDetailsGap = 2;
inline constexpr int kRowCornerRadius = 6;

inline constexpr int kZoomProgressSize = 20;
inline constexpr int kZoomBrokenIconSize = 40;
inline constexpr int kPictureFadeMs = 300;

inline constexpr int kTitleBarHeight = 56;

// The header bar: the title, and the status line under it.
inline constexpr int kHeaderTitlePixels = 24;
inline constexpr int kHeaderStatusPixels = 14;
inline constexpr int kHeaderTextsLeft = 8;
inline constexpr int kHeaderTextsRight = 8;
inline constexpr int kHeaderTextsGap = 2;
inline constexpr int kHeaderPendingWidth = 110;

// The page of exits' summary: its chart of exits per hour.
inline constexpr int kExitsChartHeight = 96;
inline constexpr int kExitsChartTextPixels = 11;

// The picture page's title bar.
inline constexpr int kTitleBarPixels = 20;
inline constexpr int kTitleBarLeft = 8;
inline constexpr int kTitleBarRight = 16;

// The page that names what the installation lacks.
inline constexpr int kProblemsCardWidth = 760;
inline constexpr int kProblemsCardPaddingH = 28;
inline constexpr int kProblemsCardPaddingV = 24;
inline constexpr int kProblemsCardGap = 14;
inline constexpr int kProblemsTitlePointSize = 16;

// Dialogs: the card, its shadow, and the wait dialog's busy mark beside its message.
inline constexpr int kDialogMinWidth = 280;
inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kDialogPadding = 24;
inline constexpr int kDialogPaddingBottom = 20;
inline constexpr int kDialogGap = 16;
inline constexpr int kDialogShadowBlur = 24;
inline constexpr int kDialogShadowOffset = 6;
inline constexpr int kWaitMarkGap = 5;
inline constexpr int kBusyMarkSize = 32;

// A notice, and the video's health badge.
inline constexpr int kNoticePixels = 15;
inline constexpr int kBadgePixels = 14;
inline constexpr int kBadgePaddingH = 8;
inline constexpr int kBadgePaddingV = 4;
inline constexpr int kVideoViewMinSide = 16;

// The filter field: room above for the label when it floats on the outline.
inline constexpr int kTextFieldPaddingLeft = 12;
inline constexpr int kTextFieldPaddingTop = 6;
inline constexpr int kTextFieldPaddingRight = 8;
inline constexpr int kTextFieldPaddingBottom = 2;
inline constexpr int kTextFieldGap = 8;

// The sign-in page: a column of fields under the title.
inline constexpr int kLoginTitlePointSize = 22;
inline constexpr int kLoginFieldWidth = 250;
inline constexpr int kLoginTitleGap = 24;
inline constexpr int kLoginFieldGap = 10;
inline constexpr int kLoginFieldInnerGap = 2; // label, field and error of one field
inline constexpr int kLoginButtonGap = 8;

// Icon buttons: the icon's side, the ring that marks the keyboard focus, and the disc that
// a button over a picture stands on.
inline constexpr int kIconSmall = 22;     // the filter's clear button
inline constexpr int kIconMedium = 24;    // the eye of the password, back on the picture page
inline constexpr int kIconLarge = 28;     // the window's and the snapshot's close
inline constexpr int kIconMagnifier = 32; // the snapshot buttons
inline constexpr int kFocusRingWidth = 3;
inline constexpr int kFocusRingRadius = 8;
inline constexpr int kPictureButtonDisc = 48;
inline constexpr int kPictureButtonInset = 16; // from the picture's top and right edges

inline constexpr int kVideoViewGap = 4; // between the three views of the camera

// The plate read at the gate, a caption over the top of the camera panel.
inline constexpr int kPlateStripInset = 8; // from the panel's edges
inline constexpr int kPlateStripPaddingV = 6;
inline constexpr int kPlateStripPaddingH = 12;
inline constexpr int kPlateStripBorder = 2;
inline constexpr int kPlateStripRadius = 4;
inline constexpr double kPlateStripFontScale = 1.15;

} // namespace Metrics
