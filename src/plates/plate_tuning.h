#pragma once

#include <array>
#include <string_view>

// Every number the plate reader works by, in one place: what a plate looks like, what a
// character on it looks like, how hard each stage looks and what the country's plates may
// say. A new plate format or a camera set farther from the gate is tuned here.
//
// The stages, in the order a picture goes through them:
// - findRegions: where a plate may be. Two ways: light rectangles of a plate's proportions
//   (a plate with a border, on a car darker or lighter than it), and rows of character-like
//   marks (a plate with no border, under a shadow, in the rain), each at more than one scale.
// - straighten: each region warped to an upright strip of one height, its light evened out
//   (a shadow across the plate does not split it) and made black on white.
// - countMarks: the strip's marks of one height; a strip with too few or too many is no plate.
// - readText: the text engine reads the strip as one line, says how sure it is of each
//   character, and the reading must fit one of the plate formats.
struct PlateTuning
{
    // findRegions, light rectangles: the width they are looked for at (a plate a tenth of the
    // picture wide keeps some 80 pixels), and their shape there.
    int rectangleSearchWidth = 800;
    double leastAreaShare = 0.002; // of the picture
    double mostAreaShare = 0.25;
    double leastAspect = 1.8; // width over height
    double mostAspect = 7.5;
    double leastFill = 0.7; // of the rotated box the outline fills
    int leastHeight = 8;    // pixels

    // findRegions, rows of marks: the widths they are looked for at, largest first. At the
    // first a 60-pixel plate in a 1920-pixel picture keeps its characters some 16 pixels
    // high; at the last a plate that fills a third of the picture still has thin strokes.
    std::array<int, 2> markSearchWidths{1920, 640};
    double mostEnlargement = 2.0;  // a 640-pixel picture is searched at 1280 and as it is
    int strokeKernel = 15;         // pixels: wider than a character's stroke at the search width
    int leastStrokeContrast = 18;  // grey levels a mark is darker than what is around it
    int leastMarkHeight = 9;       // pixels at the search width
    double mostMarkHeightShare = 0.2; // of the search picture's height
    double leastMarkAspect = 0.12; // width over height: a 1 is thin,
    double mostMarkAspect = 1.2;   // an M or a W is wide;
    double mostRunAspect = 4.5;    // wider, characters run together (see characterAspect)
    double characterAspect = 0.65; // a character's usual width over its height
    double leastMarkFill = 0.15;   // of its box
    double mostMarkFill = 0.95;
    double sameHeight = 1.45;      // the most one mark of a row may be taller than another
    double rowSlack = 0.4;         // how far (in heights) one mark's centre may sit off the next's
    double mostGap = 1.7;          // the widest gap (in heights) between two marks of a row
    double rowPadX = 0.9;          // room (in heights) left and right of a row: a thin 1 or
                                   // a J's hook the row missed at either end stays inside
    double rowPadY = 0.3;          // and above and below it

    // countMarks: how many characters a plate has (hyphens aside).
    int fewestMarks = 4;
    int mostMarks = 10;
    // A blurred strip's characters break in pieces, and the engine reads a frame's edge or a
    // screw as one more: a strip or a line may have this many before it is no plate.
    int mostPieces = 12;

    // straighten: the strip's height while its marks are counted, then the characters'
    // height it is read at (the text engine's sweet spot for a line of capitals), with room
    // (in heights) around the band they fill.
    int readHeight = 64;
    int characterHeight = 40;
    double bandPadX = 0.3;
    double bandPadY = 0.2;
    double mostWidening = 1.8; // a condensed face's characters widened at most this much
    double smallerShare = 0.7; // the third rendering read, where the first two disagree

    // readText: how many regions are looked at closely, and how many lines the text engine
    // reads (each strip grey, in black and white, and smaller where those two disagree).
    int mostRegionsLooked = 16;
    int mostRegionsRead = 9;
    int mostStripsOfAPlace = 3; // one place found several ways: the strips kept to read
    // A character is sure when the engine gave it at least this much of its weight; another
    // character it weighed at least `doubtWeight` for is a doubt the matcher may take instead.
    float sureWeight = 0.9f;
    float doubtWeight = 0.05f;

    // The country's plates: L a letter, D a digit, "-" between groups; their letters (no I,
    // O or Q: they would be read for 1 and 0). The shape of a plate a visitor inside has is
    // a format too, with any letter.
    std::array<std::string_view, 3> formats{"LLL-DDD-L", "LLL-DD-DD", "DDD-LLL"};
    const char *countryLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
};

inline constexpr PlateTuning kPlateTuning{};
