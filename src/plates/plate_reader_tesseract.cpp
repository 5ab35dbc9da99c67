#include "plate_reader.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The width the search for regions works at: enough for a plate a tenth of the picture wide.
constexpr int kSearchWidth = 800;
// The height a region is straightened to before it is read (the text engine's sweet spot
// for one line of capitals).
constexpr int kReadHeight = 64;
constexpr int kMostRegionsLooked = 24;
constexpr int kMostRegionsRead = 3;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";

struct Region
{
    std::array<cv::Point2f, 4> corners; // top-left, top-right, bottom-right, bottom-left
    double score = 0;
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

// Light rectangles of a plate's proportions in `gray` (already at the search width).
void collectRegions(const cv::Mat &binary, double scaleBack, std::vector<Region> *regions)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    const double pictureArea = double(binary.cols) * binary.rows;
    for (const auto &contour : contours) {
        const double area = cv::contourArea(contour);
        if (area < pictureArea * 0.002 || area > pictureArea * 0.25)
            continue;
        const cv::RotatedRect rect = cv::minAreaRect(contour);
        const double w = std::max(rect.size.width, rect.size.height);
        const double h = std::min(rect.size.width, rect.size.height);
        if (h < 8)
            continue;
        const double aspect = w / h;
        const double fill = area / (w * h);
        if (aspect < 1.8 || aspect > 7.5 || fill < 0.7)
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
        // Rectangular and upright-ish rectangles first, then bigger ones.
        region.score = fill * std::sqrt(area);
        region.box = cv::boundingRect(points);
        regions->push_back(region);
    }
}

// Whether two regions are the same place (found by two thresholds).
bool overlaps(const cv::Rect &a, const cv::Rect &b)
{
    const double common = (a & b).area();
    return common > 0.6 * std::min(a.area(), b.area());
}

QString cleaned(const char *text)
{
    QString out;
    for (const QChar c : QString::fromUtf8(text).toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('-'))
            out.append(c);
    }
    while (out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    out.replace(QStringLiteral("--"), QStringLiteral("-"));
    return out;
}

int alphanumerics(const QString &text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c != QLatin1Char('-'); }));
}

class TesseractPlateReader : public PlateReader
{
public:
    bool init(QString *why)
    {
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
        m_api.SetVariable("debug_file", "/dev/null");
        return true;
    }

    ~TesseractPlateReader() override { m_api.End(); }

    int regionsRead() const override { return m_regionsRead; }

    std::optional<Reading> read(const QImage &picture) override
    {
        m_regionsRead = 0;
        if (picture.isNull())
            return std::nullopt;
        const QImage grayImage = picture.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat gray(grayImage.height(), grayImage.width(), CV_8UC1, const_cast<uchar *>(grayImage.constBits()),
                           size_t(grayImage.bytesPerLine()));

        const double scale = std::min(1.0, double(kSearchWidth) / gray.cols);
        cv::Mat small;
        if (scale < 1.0)
            cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
        else
            small = gray;
        cv::Mat smooth;
        cv::GaussianBlur(small, smooth, cv::Size(3, 3), 0);

        std::vector<Region> regions;
        cv::Mat binary;
        // The plate against the whole picture, then against its surroundings: a night
        // picture has no global threshold that sets the plate apart.
        cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        collectRegions(binary, 1.0 / scale, &regions);
        // Night pictures: the plate is only a little lighter than what is around it.
        cv::Mat even;
        m_contrast->apply(smooth, even);
        cv::threshold(even, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        collectRegions(binary, 1.0 / scale, &regions);
        const int block = (std::max(smooth.cols, smooth.rows) / 8) | 1;
        cv::adaptiveThreshold(smooth, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block, -8);
        collectRegions(binary, 1.0 / scale, &regions);
        // A plate on a light car: its frame's edges, where no threshold parts it from the body.
        cv::Canny(smooth, binary, 40, 120);
        cv::dilate(binary, binary, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        collectRegions(binary, 1.0 / scale, &regions);
        if (regions.empty())
            return std::nullopt;

        std::sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) { return a.score > b.score; });
        if (int(regions.size()) > kMostRegionsLooked)
            regions.resize(kMostRegionsLooked);
        // Straightened, with marks the size of a plate's characters: only those are read.
        std::vector<Straightened> plates;
        for (const Region &region : regions) {
            Straightened candidate = straighten(gray, region);
            if (candidate.marks < 4 || candidate.marks > 10)
                continue;
            const auto same = std::find_if(plates.begin(), plates.end(),
                                           [&](const Straightened &kept) { return overlaps(kept.box, candidate.box); });
            if (same == plates.end())
                plates.push_back(std::move(candidate));
            else if (candidate.marks > same->marks)
                *same = std::move(candidate);
        }
        std::sort(plates.begin(), plates.end(), [](const Straightened &a, const Straightened &b) { return a.marks > b.marks; });

        std::optional<Reading> best;
        for (const Straightened &plate : plates) {
            if (m_regionsRead == kMostRegionsRead)
                break;
            auto reading = readText(plate);
            if (reading && (!best || reading->confidence > best->confidence))
                best = std::move(reading);
        }
        return best;
    }

private:
    struct Straightened
    {
        cv::Mat binary; // dark marks on white, padded
        int marks = 0;  // marks of a character's size
        cv::Rect box;
    };

    static Straightened straighten(const cv::Mat &gray, const Region &region)
    {
        Straightened out;
        out.box = region.box;
        const auto &c = region.corners;
        const double width = std::max(length(c[0], c[1]), length(c[3], c[2]));
        const double height = std::max(length(c[0], c[3]), length(c[1], c[2]));
        if (height < 1)
            return out;
        const int outHeight = kReadHeight;
        const int outWidth = std::clamp(int(kReadHeight * width / height), kReadHeight * 2, kReadHeight * 8);
        const std::array<cv::Point2f, 4> target{cv::Point2f(0, 0), cv::Point2f(float(outWidth), 0),
                                                cv::Point2f(float(outWidth), float(outHeight)), cv::Point2f(0, float(outHeight))};
        const cv::Mat transform = cv::getPerspectiveTransform(c.data(), target.data());
        cv::Mat straight;
        cv::warpPerspective(gray, straight, transform, cv::Size(outWidth, outHeight), cv::INTER_CUBIC, cv::BORDER_REPLICATE);

        // Inside the plate's frame.
        const int marginX = outWidth / 30 + 2;
        const int marginY = outHeight / 10 + 1;
        const cv::Mat inner = straight(cv::Rect(marginX, marginY, outWidth - 2 * marginX, outHeight - 2 * marginY));
        cv::Mat stretched;
        cv::normalize(inner, stretched, 0, 255, cv::NORM_MINMAX);
        // A blurred plate's characters run into each other: sharpened, they part again.
        cv::Mat blurred;
        cv::GaussianBlur(stretched, blurred, cv::Size(0, 0), 3);
        cv::Mat sharp;
        cv::addWeighted(stretched, 1.8, blurred, -0.8, 0, sharp);
        cv::Mat smooth;
        cv::GaussianBlur(sharp, smooth, cv::Size(3, 3), 0);
        cv::Mat binary;
        cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const double light = cv::countNonZero(binary) / double(binary.total());
        // A plate is mostly light with dark marks; a clock or a lamp is not.
        if (light < 0.45 || light > 0.95)
            return out;

        clearFrame(binary);
        cv::Mat dark = 255 - binary;
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int count = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8);
        std::vector<int> heights;
        for (int i = 1; i < count; ++i) {
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
            if (h >= binary.rows * 0.2 && h <= binary.rows * 0.95 && w <= binary.cols * 0.25 && w >= 2)
                heights.push_back(h);
        }
        // A plate's characters are of one height; the marks of a window or a grille are not.
        int marks = 0;
        if (!heights.empty()) {
            std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
            const int typical = heights[heights.size() / 2];
            marks = int(std::count_if(heights.begin(), heights.end(), [&](int h) { return std::abs(h - typical) <= typical / 5 + 1; }));
        }
        out.marks = marks;
        cv::copyMakeBorder(binary, out.binary, 12, 12, 16, 16, cv::BORDER_CONSTANT, cv::Scalar(255));
        return out;
    }

    // Whitens the plate's frame, and whatever else of the car's body the crop took in: lines
    // along the edges that are mostly dark, then any mark that touches the edge.
    static void clearFrame(cv::Mat &binary)
    {
        const int rows = binary.rows;
        const int cols = binary.cols;
        const auto darkShare = [&](const cv::Mat &line) { return 1.0 - cv::countNonZero(line) / double(line.total()); };
        for (int y = 0; y < rows / 4; ++y) {
            if (darkShare(binary.row(y)) > 0.5)
                binary.rowRange(0, y + 1).setTo(255);
        }
        for (int y = rows - 1; y >= rows * 3 / 4; --y) {
            if (darkShare(binary.row(y)) > 0.5)
                binary.rowRange(y, rows).setTo(255);
        }
        for (int x = 0; x < cols / 10; ++x) {
            if (darkShare(binary.col(x)) > 0.5)
                binary.colRange(0, x + 1).setTo(255);
        }
        for (int x = cols - 1; x >= cols * 9 / 10; --x) {
            if (darkShare(binary.col(x)) > 0.5)
                binary.colRange(x, cols).setTo(255);
        }
        const auto clear = [&](int x, int y) {
            if (binary.at<uchar>(y, x) == 0)
                cv::floodFill(binary, cv::Point(x, y), cv::Scalar(255));
        };
        for (int x = 0; x < cols; ++x) {
            clear(x, 0);
            clear(x, rows - 1);
        }
        for (int y = 0; y < rows; ++y) {
            clear(0, y);
            clear(cols - 1, y);
        }
    }

    std::optional<Reading> readText(const Straightened &plate)
    {
        ++m_regionsRead;
        m_api.SetImage(plate.binary.data, plate.binary.cols, plate.binary.rows, 1, int(plate.binary.step));
        m_api.SetSourceResolution(150);
        std::unique_ptr<char[]> text(m_api.GetUTF8Text());
        const int confidence = m_api.MeanTextConf();
        m_api.Clear();
        if (!text)
            return std::nullopt;
        const QString cleanText = cleaned(text.get());
        const int marks = alphanumerics(cleanText);
        if (marks < 4 || marks > 10)
            return std::nullopt;
        Reading reading;
        reading.text = cleanText;
        reading.confidence = confidence;
        reading.where = QRect(plate.box.x, plate.box.y, plate.box.width, plate.box.height);
        return reading;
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
