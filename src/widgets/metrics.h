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

// A visitor's row: two picture columns and the details.
inline constexpr int kRowFirstColumn = 100;
inline constexpr int kRowSecondColumn = 160;
inline constexpr int kRowFirstPictureHeight = 80;
inline constexpr int kRowSecondPictureHeight = 150;
inline constexpr int kRowSpacing = 8;
inline constexpr int kRowPadding = 8;
inline constexpr int kRowDetailsMinWidth = 160; // below this the details go under the pictures

inline constexpr int kZoomProgressSize = 20;
inline constexpr int kZoomBrokenIconSize = 40;
inline constexpr int kPictureFadeMs = 300;

inline constexpr int kTitleBarHeight = 56;

} // namespace Metrics
