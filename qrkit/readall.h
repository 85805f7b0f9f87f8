#pragma once

#include "gridread.h"
#include "secondlook.h"

#include <QImage>

#include <vector>

namespace tessary {

/// Every QR code in one picture, each once, with its text, level and corners in the picture's pixels (as QrRead).
/// The one-code read comes first, as QZXing::decodeImage does it; only when the picture holds more finder patterns
/// than that code's three are the codes found by their finders, each read in its own area (zxing-cpp reads one
/// code of an area reliably, but misses codes of a grid read at once). A code its area's reader misses is tried
/// mirrored as well. Codes whose finders are lost are not found.
/// What a reader of one picture after another remembers between them: a reader that found one code alone in
/// its last search looks for more codes only every searchEvery pictures (the search costs about a first read),
/// one that found several looks in every picture, until forgetAfter searched pictures in a row show one symbol
/// or none (a frame exposed across a change of pictures, or a hand before the camera, may hide a grid's finders
/// for a picture; read as one code, the next sixteen pictures of the grid would each give one code).
struct GridMemory
{
    static constexpr int searchEvery = 16;
    static constexpr int forgetAfter = 3;
    int picturesSinceSearch = searchEvery; // the first picture is searched
    /// Set by the reader's owner: more frames are being read at once than the machine's cores can run, so a
    /// picture taken for a blend gets no more looks (AreaBudget).
    bool pressed = false;
    bool severalSeen = false;
    int searchedWithoutSeveral = 0;
    /// What the last picture read by its areas spent: areas read with the second look, and with the first read
    /// alone (AreaBudget).
    int areasLooked = 0;
    int areasFirstReadOnly = 0;
};

/// What readAllCodes spends on the areas of one picture of several codes. A picture exposed across a change of
/// pictures blends every code: no area reads, and the blended data shows many finder-like patterns, whose triples
/// each got the whole second look (seconds of a decoder's time, long after the blend reader could use the
/// picture). An area gets the second look while the picture has looks left (looksPerSymbol for each symbol it
/// holds) and none of its finders has been in looksPerFinder areas that missed with it; otherwise the first read
/// alone, while the picture has such reads left (firstReadsPerSymbol for each symbol); otherwise none. Only misses
/// spend, and reads of a code the picture gave already. When the decoders are pressed, a picture whose first
/// looksBeforeBlend looks read nothing, and no code yet, is taken for a blend: its other areas get the first read
/// alone until one reads. On two cores a blend's looks held its decoder for a second while the camera's frames
/// found none free; with cores to spare they read codes the blend reader would not separate.
class AreaBudget
{
public:
    static constexpr size_t looksPerSymbol = 2;
    static constexpr size_t firstReadsPerSymbol = 2;
    static constexpr int looksPerFinder = 2;
    static constexpr int looksBeforeBlend = 2;

    enum class Read { WithLooks, FirstOnly, Skip };

    /// symbols: the symbols the picture holds (its disjoint finder triples); finders: the finders found;
    /// pressed: as GridMemory's.
    AreaBudget(size_t symbols, size_t finders, bool pressed = false);
    /// How the area of these three finders is read.
    Read next(const FinderTriple& triple) const;
    /// The area of these finders, read as `how`, read nothing.
    void missed(Read how, const FinderTriple& triple);
    /// An area, or the whole picture, read a code the picture had not given.
    void found() { m_found = true; }

private:
    size_t m_looksLeft;
    size_t m_firstReadsLeft;
    std::vector<int> m_looksOfFinder;
    bool m_pressed;
    int m_looksMissed = 0;
    bool m_found = false;
};

/// memory: when given, a picture whose one-code read found a code (or none) after one-code pictures is taken as
/// a one-code picture unless a search is due; without it every picture is searched.
std::vector<QrRead> readAllCodes(const QImage& image, GridMemory* memory = nullptr);

/// The areas readAllCodes reads: the quadrilateral around each symbol whose three finder patterns were found, in
/// `gray`'s pixels (top-left, top-right, bottom-right, bottom-left of the symbol with a margin of three modules),
/// smallest first. Finders belong to one symbol only. readAllCodes reads each a little wider on the two sides away
/// from the symbol's finders, where a picture seen at an angle moves the far corner.
std::vector<QPolygonF> codeAreas(const QImage& gray);

} // namespace tessary
