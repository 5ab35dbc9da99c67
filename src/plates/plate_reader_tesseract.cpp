#include "plate_reader.h"
#include "plate_tuning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/ltrresultiterator.h>
#include <tesseract/resultiterator.h>

#include <QStringList>
#include <QtGlobal>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

const PlateTuning &tuning = kPlateTuning;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";

// Where a plate may be, in the picture's coordinates.
struct Region
{
    std::array<cv::Point2f, 4> corners; // top-left, top-right, bottom-right, bottom-left
    cv::Rect box;
    bool framed = false; // found as a light rectangle: its edges are the plate's frame
};

// A region made upright, black on white, with its marks counted.
struct Strip
{
    cv::Mat binary;        // grey, as read first
    cv::Mat blackAndWhite; // thresholded
    cv::Mat smaller;       // grey, smaller: the engine errs otherwise at another size
    int marks = 0;
    cv::Rect box;
};

std::array<cv::Point2f, 4> ordered(std::vector<cv::Point2f> points)
{
    // Top-left has the smallest x+y, bottom-right the largest; top-right the smallest y-x.
    std::array<cv::Point2f, 4> out;
    auto sum = [](const cv::Point2f &p) { return p.x + p.y; };
    auto diff = [](const cv::Point2f &p) { return p.y - p.x; };
    out[0] = *std::min_element(points.begin(), points.end(), [&](auto &a, auto &b) { return sum(a) < sum(b); });
    out[2] = *std::max_element(points.begin(), points.end(), [&](auto &a, auto &b) { return sum(a) < sum(b); });
    out[1] = *std::min_element(points.begin(), points.end(), [&](auto &a, auto &b) { return diff(a) < diff(b); });
    out[3] = *std::max_element(points.begin(), points.end(), [&](auto &a, auto &b) { return diff(a) < diff(b); });
    return out;
}

double length(const cv::Point2f &a, const cv::Point2f &b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

cv::Mat scaledTo(const cv::Mat &gray, int width, double *scale)
{
    *scale = std::min(1.0, double(width) / gray.cols);
    if (*scale >= 1.0)
        return gray;
    cv::Mat out;
    cv::resize(gray, out, cv::Size(), *scale, *scale, cv::INTER_AREA);
    return out;
}

// Light rectangles of a plate's proportions among the outlines of `binary`.
void collectRectangles(const cv::Mat &binary, double scaleBack, std::vector<Region> *regions)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    const double pictureArea = double(binary.cols) * binary.rows;
    for (const auto &contour : contours) {
        const double area = cv::contourArea(contour);
        if (area < pictureArea * tuning.leastAreaShare || area > pictureArea * tuning.mostAreaShare)
            continue;
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const double w = std::max(rect.size.width, rect.size.height);
        const double h = std::min(rect.size.width, rect.size.height);
        if (h < tuning.leastHeight)
            continue;
        const double aspect = w / h;
        const double fill = area / (w * h);
        if (aspect < tuning.leastAspect || aspect > tuning.mostAspect || fill < tuning.leastFill)
            continue;
        std::vector<cv::Point> approx;
        cv::approxPolyDP(contour, approx, 0.04 * cv::arcLength(contour, true), true);
        std::vector<cv::Point2f> points;
        if (approx.size() == 4 && cv::isContourConvex(approx)) {
            for (const auto &p : approx)
                points.emplace_back(float(p.x), float(p.y));
        } else {
            cv::Point2f box[4];
            rect.points(box);
            points.assign(box, box + 4);
        }
        for (auto &p : points)
            p *= float(scaleBack);
        Region region;
        region.corners = ordered(points);
        region.box = cv::boundingRect(points);
        region.framed = true;
        regions->push_back(region);
    }
}

struct Mark
{
    cv::Rect box;
    double cx = 0;
    double cy = 0;
    int characters = 1; // characters run together by blur or a small picture count as many
};

// How many characters a mark of this size may be: a plate's characters are some 0.6 of
// their height wide, so a wider mark is several run together.
int charactersIn(int width, int height)
{
    return std::max(1, int(std::lround(width / (tuning.characterAspect * height))));
}

// Least squares line y = a + b x through the points.
std::pair<double, double> lineThrough(const std::vector<cv::Point2d> &points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &p : points) {
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
    }
    const double n = double(points.size());
    const double d = n * sxx - sx * sx;
    if (points.size() < 2 || std::abs(d) < 1e-6)
        return {sy / std::max(1.0, n), 0.0};
    const double b = (n * sxy - sx * sy) / d;
    return {(sy - b * sx) / n, b};
}

// Rows of dark character-like marks in `gray`, at one scale: a plate found by what is
// written on it rather than by its outline. The marks are dark strokes against what is
// right around them, so a shadow or a light body around the plate changes nothing.
void collectRows(const cv::Mat &gray, double scaleBack, std::vector<Region> *regions)
{
    cv::Mat strokes;
    cv::morphologyEx(gray, strokes, cv::MORPH_BLACKHAT,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(tuning.strokeKernel, tuning.strokeKernel)));
    cv::Mat binary;
    const double otsu = cv::threshold(strokes, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (otsu < tuning.leastStrokeContrast)
        cv::threshold(strokes, binary, tuning.leastStrokeContrast, 255, cv::THRESH_BINARY);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    std::vector<Mark> marks;
    const double tallest = gray.rows * tuning.mostMarkHeightShare;
    for (int i = 1; i < count; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (h < tuning.leastMarkHeight || h > tallest)
            continue;
        const double aspect = double(w) / h;
        const double fill = double(stats.at<int>(i, cv::CC_STAT_AREA)) / (double(w) * h);
        if (aspect < tuning.leastMarkAspect || aspect > tuning.mostRunAspect || fill < tuning.leastMarkFill
            || fill > tuning.mostMarkFill)
            continue;
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), w, h);
        marks.push_back({box, box.x + w / 2.0, box.y + h / 2.0, aspect > tuning.mostMarkAspect ? charactersIn(w, h) : 1});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) { return a.box.x < b.box.x; });

    // Each mark is joined to the nearest one on its right that could be its neighbour on a
    // plate: as tall, on the same line, not far.
    std::vector<int> next(marks.size(), -1);
    std::vector<bool> hasLeft(marks.size(), false);
    for (size_t i = 0; i < marks.size(); ++i) {
        const Mark &a = marks[i];
        double nearest = 0;
        for (size_t j = i + 1; j < marks.size(); ++j) {
            const Mark &b = marks[j];
            const double h = std::max(a.box.height, b.box.height);
            const double gap = b.box.x - (a.box.x + a.box.width);
            if (gap > tuning.mostGap * h)
                break;
            if (hasLeft[j] || gap < -0.2 * h)
                continue;
            const double ratio = double(std::max(a.box.height, b.box.height)) / std::min(a.box.height, b.box.height);
            if (ratio > tuning.sameHeight || std::abs(a.cy - b.cy) > tuning.rowSlack * h)
                continue;
            if (next[i] < 0 || gap < nearest) {
                next[i] = int(j);
                nearest = gap;
            }
        }
        if (next[i] >= 0)
            hasLeft[size_t(next[i])] = true;
    }
    for (size_t start = 0; start < marks.size(); ++start) {
        if (hasLeft[start])
            continue;
        std::vector<const Mark *> row;
        int characters = 0;
        for (int i = int(start); i >= 0; i = next[size_t(i)]) {
            row.push_back(&marks[size_t(i)]);
            characters += marks[size_t(i)].characters;
        }
        if (characters < tuning.fewestMarks || characters > tuning.mostMarks)
            continue;
        std::vector<cv::Point2d> tops, bottoms;
        std::vector<int> heights;
        for (const Mark *m : row) {
            tops.emplace_back(m->cx, m->box.y);
            bottoms.emplace_back(m->cx, m->box.y + m->box.height);
            heights.push_back(m->box.height);
        }
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const double h = heights[heights.size() / 2];
        const auto [topA, topB] = lineThrough(tops);
        const auto [bottomA, bottomB] = lineThrough(bottoms);
        const double left = row.front()->box.x - tuning.rowPadX * h;
        const double right = row.back()->box.x + row.back()->box.width + tuning.rowPadX * h;
        const double pad = tuning.rowPadY * h;
        std::vector<cv::Point2f> points{
            cv::Point2f(float(left), float(topA + topB * left - pad)),
            cv::Point2f(float(right), float(topA + topB * right - pad)),
            cv::Point2f(float(right), float(bottomA + bottomB * right + pad)),
            cv::Point2f(float(left), float(bottomA + bottomB * left + pad)),
        };
        for (auto &p : points)
            p *= float(scaleBack);
        Region region;
        region.corners = {points[0], points[1], points[2], points[3]};
        region.box = cv::boundingRect(points);
        regions->push_back(region);
    }
}

// Whether two regions are the same place, found twice.
bool overlaps(const cv::Rect &a, const cv::Rect &b)
{
    const double common = (a & b).area();
    return common > 0.6 * std::min(a.area(), b.area());
}

// Where a plate may be, nearest the camera first: the car at the gate is the lowest and
// largest in the picture, the one behind it higher and smaller.
std::vector<Region> findRegions(const cv::Mat &gray, const cv::Ptr<cv::CLAHE> &contrast)
{
    std::vector<Region> regions;
    double scale = 1;
    const cv::Mat small = scaledTo(gray, tuning.rectangleSearchWidth, &scale);
    cv::Mat smooth;
    cv::GaussianBlur(small, smooth, cv::Size(3, 3), 0);
    cv::Mat binary;
    // The plate against the whole picture, then against its surroundings: a night
    // picture has no global threshold that sets the plate apart.
    cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    collectRectangles(binary, 1.0 / scale, &regions);
    cv::Mat even;
    contrast->apply(smooth, even);
    cv::threshold(even, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    collectRectangles(binary, 1.0 / scale, &regions);
    const int block = (std::max(smooth.cols, smooth.rows) / 8) | 1;
    cv::adaptiveThreshold(smooth, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block, -8);
    collectRectangles(binary, 1.0 / scale, &regions);
    // A plate on a light car: its frame's edges, where no threshold parts it from the body.
    cv::Canny(smooth, binary, 40, 120);
    cv::dilate(binary, binary, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    collectRectangles(binary, 1.0 / scale, &regions);

    for (const int width : tuning.markSearchWidths) {
        if (width <= 0)
            continue;
        // A small picture is enlarged: characters a few pixels apart part again.
        const double markScale = std::min(tuning.mostEnlargement, double(width) / gray.cols);
        cv::Mat marks = gray;
        if (std::abs(markScale - 1.0) > 0.01)
            cv::resize(gray, marks, cv::Size(), markScale, markScale, markScale > 1 ? cv::INTER_LINEAR : cv::INTER_AREA);
        collectRows(marks, 1.0 / markScale, &regions);
    }

    const double height = gray.rows;
    const auto nearness = [&](const Region &r) { return (r.box.y + r.box.height) / height + 2.0 * r.box.height / height; };
    std::stable_sort(regions.begin(), regions.end(), [&](const Region &a, const Region &b) { return nearness(a) > nearness(b); });
    return regions;
}

// The dark marks of a black-on-white strip, each with its label and its box.
struct Marks
{
    cv::Mat labels;
    cv::Mat stats;
    int count = 0; // label 0, the light around them, included
};

Marks marksIn(const cv::Mat &binary)
{
    Marks out;
    cv::Mat centroids;
    out.count = cv::connectedComponentsWithStats(255 - binary, out.labels, out.stats, centroids, 8, CV_32S);
    return out;
}

// The pixels of the marks flagged, in one pass.
cv::Mat pixelsOf(const Marks &marks, const std::vector<bool> &flagged)
{
    cv::Mat out(marks.labels.size(), CV_8U);
    for (int y = 0; y < out.rows; ++y) {
        const int *label = marks.labels.ptr<int>(y);
        uchar *pixel = out.ptr<uchar>(y);
        for (int x = 0; x < out.cols; ++x)
            pixel[x] = flagged[size_t(label[x])] ? 255 : 0;
    }
    return out;
}

// Whitens the plate's frame, and whatever else of the car's body the crop took in: lines
// along the edges that are mostly dark, then any mark that touches the edge.
void clearFrame(cv::Mat &binary)
{
    const int rows = binary.rows;
    const int cols = binary.cols;
    // A mark of a character's height that stands free of the strip's top and bottom.
    const auto character = [&](const Marks &marks, int i) {
        const int y = marks.stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = marks.stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = marks.stats.at<int>(i, cv::CC_STAT_HEIGHT);
        return h >= rows * 0.3 && h <= rows * 0.9 && w <= h * tuning.mostRunAspect && y > 0 && y + h < rows;
    };
    const auto darkShare = [&](const cv::Mat &line) { return 1.0 - cv::countNonZero(line) / double(line.total()); };
    for (int y = 0; y < rows / 4; ++y) {
        if (darkShare(binary.row(y)) > 0.5)
            binary.rowRange(0, y + 1).setTo(255);
    }
    for (int y = rows - 1; y >= rows * 3 / 4; --y) {
        if (darkShare(binary.row(y)) > 0.5)
            binary.rowRange(y, rows).setTo(255);
    }
    // The frame's sides, but not a tall character's stem near the edge: the dark of a column
    // is counted without the marks of a character's size standing free of the strip's edges.
    {
        const Marks marks = marksIn(binary);
        std::vector<bool> other(size_t(marks.count), false);
        for (int i = 1; i < marks.count; ++i)
            other[size_t(i)] = !character(marks, i);
        const cv::Mat sides = pixelsOf(marks, other);
        const auto sideShare = [&](int x) { return cv::countNonZero(sides.col(x)) / double(rows); };
        for (int x = 0; x < cols / 10; ++x) {
            if (sideShare(x) > 0.5)
                binary.colRange(0, x + 1).setTo(255);
        }
        for (int x = cols - 1; x >= cols * 9 / 10; --x) {
            if (sideShare(x) > 0.5)
                binary.colRange(x, cols).setTo(255);
        }
    }
    // A mark that touches the edge is the body's, unless it has a character's size: the
    // first or the last character of a plate read close to its edge is kept.
    const Marks marks = marksIn(binary);
    std::vector<bool> clear(size_t(marks.count), false);
    for (int i = 1; i < marks.count; ++i) {
        const int x = marks.stats.at<int>(i, cv::CC_STAT_LEFT);
        const int y = marks.stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = marks.stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = marks.stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const bool touches = x == 0 || y == 0 || x + w == cols || y + h == rows;
        clear[size_t(i)] = touches && !character(marks, i);
    }
    binary.setTo(255, pixelsOf(marks, clear));
}

// The marks of one height in a strip, and the band they fill: a plate's characters are of
// one height, the marks of a window, a grille or a plate's small text are not.
int countMarks(const cv::Mat &binary, cv::Rect *band, double *aspect)
{
    const Marks found = marksIn(binary);
    std::vector<cv::Rect> boxes;
    for (int i = 1; i < found.count; ++i) {
        const cv::Mat &stats = found.stats;
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), stats.at<int>(i, cv::CC_STAT_WIDTH),
                           stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (box.height >= binary.rows * 0.2 && box.height <= binary.rows * 0.95 && box.width <= box.height * tuning.mostRunAspect
            && box.width >= 2)
            boxes.push_back(box);
    }
    if (boxes.empty())
        return 0;
    std::vector<int> heights;
    for (const cv::Rect &box : boxes)
        heights.push_back(box.height);
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int typical = heights[heights.size() / 2];
    int marks = 0;
    cv::Rect filled;
    std::vector<double> aspects;
    for (const cv::Rect &box : boxes) {
        if (std::abs(box.height - typical) > typical / 5 + 1)
            continue;
        const double a = double(box.width) / box.height;
        marks += a > tuning.mostMarkAspect ? charactersIn(box.width, box.height) : 1;
        if (a <= tuning.mostMarkAspect)
            aspects.push_back(a);
        filled = filled.empty() ? box : (filled | box);
    }
    *band = filled;
    if (!aspects.empty()) {
        std::nth_element(aspects.begin(), aspects.begin() + aspects.size() / 2, aspects.end());
        *aspect = aspects[aspects.size() / 2];
    }
    return marks;
}

// The region warped upright to the reading height, its light evened out, black on white.
Strip straighten(const cv::Mat &gray, const Region &region)
{
    Strip out;
    out.box = region.box;
    const auto &c = region.corners;
    const double width = std::max(length(c[0], c[1]), length(c[3], c[2]));
    const double height = std::max(length(c[0], c[3]), length(c[1], c[2]));
    if (height < 1)
        return out;
    const int outHeight = tuning.readHeight;
    const int outWidth = std::clamp(int(outHeight * width / height), outHeight * 2, outHeight * 8);
    const std::array<cv::Point2f, 4> target{cv::Point2f(0, 0), cv::Point2f(float(outWidth), 0),
                                            cv::Point2f(float(outWidth), float(outHeight)), cv::Point2f(0, float(outHeight))};
    const cv::Mat transform = cv::getPerspectiveTransform(c.data(), target.data());
    cv::Mat straight;
    cv::warpPerspective(gray, straight, transform, cv::Size(outWidth, outHeight), cv::INTER_CUBIC, cv::BORDER_REPLICATE);

    // Inside a light rectangle's frame; a row of marks has its own room around it.
    cv::Mat inner = straight;
    if (region.framed) {
        const int marginX = outWidth / 60 + 1;
        const int marginY = outHeight / 10 + 1;
        inner = straight(cv::Rect(marginX, marginY, outWidth - 2 * marginX, outHeight - 2 * marginY));
    }
    // The plate's own light, as if the characters were not there: a shadow across the plate
    // is divided out, so one threshold parts every character from its background.
    cv::Mat background;
    const int reach = (outHeight / 2) | 1;
    cv::morphologyEx(inner, background, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(reach, reach)));
    cv::GaussianBlur(background, background, cv::Size(reach, reach), 0);
    cv::Mat even;
    inner.convertTo(even, CV_32F);
    cv::Mat light;
    background.convertTo(light, CV_32F);
    cv::divide(even, cv::max(light, 1.0f), even, 255.0);
    // Lighter than its surroundings (a shadow's edge, a glint) is the plate's white too: left
    // above it, it would stretch the plate's own white to grey.
    even = cv::min(even, 255.0);
    cv::Mat stretched;
    cv::normalize(even, stretched, 0, 255, cv::NORM_MINMAX, CV_8U);
    // A blurred plate's characters run into each other: sharpened, they part again.
    cv::Mat blurred;
    cv::GaussianBlur(stretched, blurred, cv::Size(0, 0), 3);
    cv::Mat sharp;
    cv::addWeighted(stretched, 1.8, blurred, -0.8, 0, sharp);
    cv::Mat smooth;
    cv::GaussianBlur(sharp, smooth, cv::Size(3, 3), 0);
    cv::Mat binary;
    cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double lightShare = cv::countNonZero(binary) / double(binary.total());
    // A plate is mostly light with dark marks; a clock or a lamp is not.
    if (lightShare < 0.45 || lightShare > 0.97)
        return out;
    const cv::Mat marked = binary.clone();
    clearFrame(binary);
    cv::Rect band;
    double aspect = tuning.characterAspect;
    out.marks = countMarks(binary, &band, &aspect);
    if (out.marks < tuning.fewestMarks || out.marks > tuning.mostPieces)
        return out;
    // The engine reads the grey strip better than its black and white (it thresholds as
    // it reads); what clearFrame took away is taken away from it too.
    cv::Mat grey = smooth.clone();
    grey.setTo(255, binary > marked);
    // Only the characters' band, at the height the engine reads best: a state band, a
    // dealer's frame or small text above or below them is no part of the line.
    const int h = band.height;
    const cv::Rect room = cv::Rect(band.x - int(tuning.bandPadX * h), band.y - int(tuning.bandPadY * h),
                                   band.width + 2 * int(tuning.bandPadX * h), band.height + 2 * int(tuning.bandPadY * h))
        & cv::Rect(0, 0, grey.cols, grey.rows);
    const double enlarge = double(tuning.characterHeight) / h;
    // A condensed face is widened to a usual one's proportions: the engine reads those best.
    const double widen = std::clamp(tuning.characterAspect / std::max(aspect, 0.1), 1.0, tuning.mostWidening);
    cv::resize(grey(room), binary, cv::Size(), enlarge * widen, enlarge, cv::INTER_CUBIC);
    cv::copyMakeBorder(binary, out.binary, 12, 12, 16, 16, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::threshold(out.binary, out.blackAndWhite, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::resize(out.binary, out.smaller, cv::Size(), tuning.smallerShare, tuning.smallerShare, cv::INTER_AREA);
    return out;
}

// One character as the engine read it, with the others it weighed.
struct Symbol
{
    QChar best;
    float weight = 0;                          // of the best
    std::vector<std::pair<QChar, float>> others; // weighed, the heaviest first
};

bool isLetter(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The shapes a reader mistakes a character for, likeliest first: what it is taken as where
// the format wants another kind of character, or a letter the country's plates do not have.
QString lookalikesOf(QChar c)
{
    static const std::array<std::pair<char, const char *>, 24> kLookalikes{{
        {'0', "ODQ9"}, {'O', "0DQ"}, {'Q', "0OD"}, {'D', "0O"}, {'1', "ITJL7"}, {'I', "1TJL"}, {'T', "71I"},
        {'J', "1IU"},  {'L', "1I"},  {'2', "Z"},   {'Z', "27"}, {'5', "S"},     {'S', "58"},  {'8', "B"},
        {'B', "83E"},  {'E', "B"},   {'6', "G"},   {'G', "6"},  {'4', "A"},     {'A', "4"},   {'7', "TZ1"},
        {'3', "8B"},   {'9', "G0"},  {'U', "J"},
    }};
    for (const auto &[read, like] : kLookalikes) {
        if (c == QLatin1Char(read))
            return QString::fromLatin1(like);
    }
    return {};
}

// The reading in a plate's format, if it fits one: the characters where the format wants
// them (a digit where a letter goes taken as the letter it looks like), and the hyphens
// where the format's groups end. A reading that fits two formats as well is none: which
// plate it is cannot be told.
// A reading that fits a format, with the weight the engine gave each of its characters.
struct Fit
{
    PlateReader::Reading reading;
    std::vector<float> weights; // per character of the text, 1 for a hyphen
};

std::optional<Fit> fitted(const std::vector<Symbol> &symbols, const std::vector<int> &hyphensAfter, const QStringList &moreFormats)
{
    std::vector<std::string> formats(tuning.formats.begin(), tuning.formats.end());
    for (const QString &format : moreFormats) {
        const std::string more = format.toStdString();
        if (!more.empty() && std::find(formats.begin(), formats.end(), more) == formats.end())
            formats.push_back(more);
    }
    std::optional<Fit> best;
    int bestChanges = 0;
    bool tie = false;
    for (const std::string &format : formats) {
        std::vector<char> kinds;
        std::vector<int> groupEnds;
        for (const char k : format) {
            if (k == '-')
                groupEnds.push_back(int(kinds.size()));
            else if (k == 'L' || k == 'D')
                kinds.push_back(k);
        }
        if (kinds.size() != symbols.size())
            continue;
        // Hyphens read are the groups' ends, all of them: "JKL-4567" is not "JKL-45-67". A
        // reading with none lost them all, and fits any format as long.
        if (!hyphensAfter.empty() && hyphensAfter != groupEnds)
            continue;
        Fit fit;
        PlateReader::Reading &reading = fit.reading;
        int changes = 0;
        bool fits = true;
        // The country's letters in its own formats; any letter in the shape of a plate listed.
        const bool country = std::find(tuning.formats.begin(), tuning.formats.end(), format) != tuning.formats.end();
        const auto letter = [&](QChar c) {
            return isLetter(c) && (!country || std::string_view(tuning.countryLetters).find(char(c.unicode())) != std::string_view::npos);
        };
        for (size_t i = 0; i < symbols.size() && fits; ++i) {
            if (std::find(groupEnds.begin(), groupEnds.end(), int(i)) != groupEnds.end()) {
                reading.text.append(QLatin1Char('-'));
                reading.doubts.append(QString());
                fit.weights.push_back(1.0f);
            }
            const auto wanted = [&](QChar c) { return kinds[i] == 'L' ? letter(c) : isDigit(c); };
            const Symbol &s = symbols[i];
            QString doubts;
            QChar taken = s.best;
            if (!wanted(taken)) {
                // The engine's own second thoughts first, then the shapes it looks like.
                QString instead;
                for (const auto &other : s.others) {
                    if (wanted(other.first))
                        instead.append(other.first);
                }
                for (const QChar c : lookalikesOf(s.best)) {
                    if (wanted(c) && !instead.contains(c))
                        instead.append(c);
                }
                if (instead.isEmpty()) {
                    fits = false;
                    break;
                }
                taken = instead.at(0);
                ++changes;
                doubts = s.best + instead.mid(1);
            }
            for (const auto &[c, weight] : s.others) {
                if (c != taken && wanted(c) && !doubts.contains(c))
                    doubts.append(c);
            }
            // Unsure, with nothing else weighed: the shapes it may be are its doubts.
            if (doubts.isEmpty() && s.weight < tuning.sureWeight) {
                for (const QChar c : lookalikesOf(taken)) {
                    if (wanted(c))
                        doubts.append(c);
                }
            }
            reading.text.append(taken);
            reading.doubts.append(doubts);
            fit.weights.push_back(taken == s.best ? s.weight : 0.5f * s.weight);
        }
        if (!fits)
            continue;
        if (!best || changes < bestChanges) {
            best = std::move(fit);
            bestChanges = changes;
            tie = false;
        } else if (changes == bestChanges) {
            tie = true;
        }
    }
    if (tie)
        return std::nullopt;
    return best;
}

// Readings of one plate made from different renderings of its strip, as one: the format
// most of them fit, each character as most of them read it (the heavier where they split),
// and every character another reading saw there a doubt. A character the engine misread
// and was sure of, read otherwise from another rendering, is a doubt the matcher may take.
PlateReader::Reading combined(const std::vector<Fit> &fits)
{
    std::vector<int> votes(fits.size(), 0);
    for (size_t i = 0; i < fits.size(); ++i) {
        for (const Fit &other : fits)
            votes[i] += PlateReader::formatOf(other.reading.text) == PlateReader::formatOf(fits[i].reading.text) ? 1 : 0;
    }
    const size_t first = size_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
    const QString format = PlateReader::formatOf(fits[first].reading.text);
    std::vector<const Fit *> same;
    for (const Fit &fit : fits) {
        if (PlateReader::formatOf(fit.reading.text) == format && fit.reading.text.size() == fits[first].reading.text.size())
            same.push_back(&fit);
    }
    PlateReader::Reading out = fits[first].reading;
    int confidence = 0;
    for (const Fit *fit : same)
        confidence += fit->reading.confidence;
    out.confidence = confidence / int(same.size());
    for (qsizetype i = 0; i < out.text.size(); ++i) {
        if (out.text.at(i) == QLatin1Char('-'))
            continue;
        std::vector<std::pair<QChar, std::pair<int, float>>> tally; // character, its count and weight
        for (const Fit *fit : same) {
            const QChar c = fit->reading.text.at(i);
            auto entry = std::find_if(tally.begin(), tally.end(), [&](const auto &t) { return t.first == c; });
            if (entry == tally.end())
                tally.push_back({c, {1, fit->weights[size_t(i)]}});
            else {
                ++entry->second.first;
                entry->second.second += fit->weights[size_t(i)];
            }
        }
        const auto winner = std::max_element(tally.begin(), tally.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
        const QChar chosen = winner->first;
        out.text[i] = chosen;
        // Where one rendering was sure of the character, what another only weighed is no
        // doubt: only another character read instead is.
        const bool sure = std::any_of(same.begin(), same.end(), [&](const Fit *fit) {
            return fit->reading.text.at(i) == chosen && fit->reading.doubts.at(i).isEmpty()
                && fit->weights[size_t(i)] >= tuning.sureWeight;
        });
        QString doubts;
        for (const Fit *fit : same) {
            for (const QChar c : fit->reading.text.at(i) + (sure ? QString() : fit->reading.doubts.at(i))) {
                if (c != chosen && !doubts.contains(c))
                    doubts.append(c);
            }
        }
        out.doubts[i] = doubts;
    }
    return out;
}

class TesseractPlateReader : public PlateReader
{
public:
    bool init(QString *why)
    {
        onOneThread();
        // No dictionaries: a plate is no word, and a dictionary pulls readings towards words.
        std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
        std::vector<std::string> values{"0", "0"};
        if (m_api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
            if (why)
                *why = QStringLiteral("Tesseract no encontró su modelo de inglés (paquete tesseract-ocr-eng)");
            return false;
        }
        m_api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        m_api.SetVariable("tessedit_char_whitelist", kAlphabet);
        // The weight of each character the engine weighed, not only the one it chose.
        m_api.SetVariable("lstm_choice_mode", "2");
        m_api.SetVariable("debug_file", "/dev/null");
        return true;
    }

    ~TesseractPlateReader() override { m_api.End(); }

    int regionsRead() const override { return m_regionsRead; }

    std::optional<Reading> read(const QImage &picture, const QStringList &formats) override
    {
        m_regionsRead = 0;
        if (picture.isNull())
            return std::nullopt;
        const QImage grayImage = picture.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat gray(grayImage.height(), grayImage.width(), CV_8UC1, const_cast<uchar *>(grayImage.constBits()),
                           size_t(grayImage.bytesPerLine()));

        std::vector<Region> regions = findRegions(gray, m_contrast);
        if (int(regions.size()) > tuning.mostRegionsLooked)
            regions.resize(size_t(tuning.mostRegionsLooked));
        // Straightened, with as many marks as a plate's characters: only those are read.
        // The same place found more than once is one place, its strips in the order they
        // are read: the larger first (a rectangle found inside the characters' band cuts
        // them), unless it lost characters another kept. The others are read where the
        // first's readings fit no format.
        std::vector<std::vector<Strip>> places;
        for (const Region &region : regions) {
            Strip strip = straighten(gray, region);
            if (strip.marks < tuning.fewestMarks || strip.marks > tuning.mostPieces)
                continue;
            const auto same = std::find_if(places.begin(), places.end(),
                                           [&](const std::vector<Strip> &kept) { return overlaps(kept.front().box, strip.box); });
            if (same == places.end()) {
                places.emplace_back().push_back(std::move(strip));
                continue;
            }
            const Strip &first = same->front();
            const bool better = strip.box.area() > first.box.area() ? strip.marks + 1 >= first.marks : strip.marks > first.marks + 1;
            if (better)
                same->insert(same->begin(), std::move(strip));
            else if (int(same->size()) < tuning.mostStripsOfAPlace)
                same->push_back(std::move(strip));
            if (int(same->size()) > tuning.mostStripsOfAPlace)
                same->pop_back();
        }
        std::vector<cv::Rect> unread;
        for (const std::vector<Strip> &place : places) {
            if (m_regionsRead == tuning.mostRegionsRead)
                break;
            const Strip &strip = place.front();
            // A place above and smaller than one whose reading failed is a car behind it: its
            // visitor is not the one at the gate.
            if (std::any_of(unread.begin(), unread.end(), [&](const cv::Rect &nearer) {
                    return strip.box.y + strip.box.height <= nearer.y && strip.box.width < nearer.width;
                }))
                continue;
            // Each strip grey, in black and white, and smaller, until two readings agree and
            // none differs.
            std::vector<Fit> fits;
            const auto agreed = [&] {
                return fits.size() >= 2
                    && std::all_of(fits.begin(), fits.end(), [&](const Fit &f) { return f.reading.text == fits[0].reading.text; });
            };
            for (const Strip &one : place) {
                if (agreed())
                    break;
                const size_t before = fits.size();
                for (const cv::Mat *line : {&one.binary, &one.blackAndWhite, &one.smaller}) {
                    if (agreed() || m_regionsRead == tuning.mostRegionsRead)
                        break;
                    if (line == &one.smaller && fits.size() == before)
                        break;
                    if (auto fit = readText(*line, one.box, formats))
                        fits.push_back(std::move(*fit));
                }
            }
            if (!fits.empty())
                return combined(fits);
            unread.push_back(strip.box);
        }
        return std::nullopt;
    }

private:
    std::optional<Fit> readText(const cv::Mat &line, const cv::Rect &where, const QStringList &formats)
    {
        ++m_regionsRead;
        m_api.SetImage(line.data, line.cols, line.rows, 1, int(line.step));
        m_api.SetSourceResolution(150);
        std::vector<Symbol> symbols;
        std::vector<int> hyphensAfter;
        int confidence = 0;
        if (m_api.Recognize(nullptr) == 0) {
            confidence = m_api.MeanTextConf();
            std::unique_ptr<tesseract::ResultIterator> it(m_api.GetIterator());
            if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
                do {
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                    const QString symbol = QString::fromUtf8(text.get()).toUpper();
                    if (symbol.size() != 1)
                        continue;
                    const QChar c = symbol.at(0);
                    if (c == QLatin1Char('-')) {
                        if (!symbols.empty() && (hyphensAfter.empty() || hyphensAfter.back() != int(symbols.size())))
                            hyphensAfter.push_back(int(symbols.size()));
                        continue;
                    }
                    if (!isLetter(c) && !isDigit(c))
                        continue;
                    Symbol s;
                    s.best = c;
                    s.weight = 1;
                    tesseract::ChoiceIterator choice(*it);
                    do {
                        const char *other = choice.GetUTF8Text();
                        if (!other)
                            continue;
                        const QString o = QString::fromUtf8(other).toUpper();
                        if (o.size() != 1)
                            continue;
                        // A share of the weight, as LSTM models give it; some builds give it in percent.
                        float weight = choice.Confidence();
                        if (weight > 1.0f)
                            weight /= 100.0f;
                        if (o.at(0) == c)
                            s.weight = weight;
                        else if (weight >= tuning.doubtWeight && (isLetter(o.at(0)) || isDigit(o.at(0))))
                            s.others.emplace_back(o.at(0), weight);
                    } while (choice.Next());
                    std::sort(s.others.begin(), s.others.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
                    symbols.push_back(std::move(s));
                } while (it->Next(tesseract::RIL_SYMBOL));
            }
        }
        m_api.Clear();
        // A hyphen read at the end is no group's end.
        while (!hyphensAfter.empty() && hyphensAfter.back() >= int(symbols.size()))
            hyphensAfter.pop_back();
        if (int(symbols.size()) < tuning.fewestMarks || int(symbols.size()) > tuning.mostPieces)
            return std::nullopt;
        auto fit = fitted(symbols, hyphensAfter, formats);
        // The edge of a frame read as a character ("1587EZZ1" for 587-EZZ): without it, the
        // reading may fit.
        const auto edge = [](const Symbol &s) { return QStringLiteral("1IJL").contains(s.best); };
        for (int drop = 1; drop <= 3 && !fit; ++drop) {
            const bool first = drop & 1;
            const bool last = drop & 2;
            if (int(symbols.size()) - int(first) - int(last) < tuning.fewestMarks || (first && !edge(symbols.front()))
                || (last && !edge(symbols.back())))
                continue;
            const std::vector<Symbol> inner(symbols.begin() + int(first), symbols.end() - int(last));
            std::vector<int> innerHyphens;
            for (const int at : hyphensAfter) {
                const int moved = at - int(first);
                if (moved > 0 && moved < int(inner.size()))
                    innerHyphens.push_back(moved);
            }
            fit = fitted(inner, innerHyphens, formats);
        }
        if (!fit)
            return std::nullopt;
        fit->reading.confidence = confidence;
        fit->reading.where = QRect(where.x, where.y, where.width, where.height);
        return fit;
    }

    // Tesseract's OpenMP threads wait for work spinning: on a booth's two cores, beside the
    // video, they take more than they give (a read took 65 ms there instead of 40). The
    // engine and OpenCV read on the reading thread alone: a car comes every few seconds,
    // and the video keeps the other core.
    static void onOneThread()
    {
        if (void *openmp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD)) {
            using SetLevels = void (*)(int);
            if (const auto set = reinterpret_cast<SetLevels>(dlsym(openmp, "omp_set_max_active_levels")))
                set(0);
            dlclose(openmp);
        }
        cv::setNumThreads(0);
    }

    tesseract::TessBaseAPI m_api;
    cv::Ptr<cv::CLAHE> m_contrast = cv::createCLAHE(2.0, cv::Size(8, 8));
    int m_regionsRead = 0;
};

} // namespace

// The module's one entry: the program loads it on the reading thread at the first read and
// looks this up by name.
extern "C" Q_DECL_EXPORT PlateReader *residencial_plate_reader_create(QString *why)
{
    auto reader = std::make_unique<TesseractPlateReader>();
    if (!reader->init(why))
        return nullptr;
    return reader.release();
}
