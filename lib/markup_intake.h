#pragma once
// Hair-cell boxes from Pascal-VOC XML annotation files.
//
// Every "object" element (at any depth, nested ones too) pairs, by position,
// its "bndbox" descendants with its "name" descendants; a pair whose name text
// is exactly "OHC" (label 1) or "IHC" (label 2) gives one box
// [xmin, ymin, xmax, ymax] read from the first direct children of that name of
// its "bndbox". Names are matched exactly and outside any XML namespace. The
// file is read as a stream, once, keeping only the names of the open elements
// and what the outermost open object holds, so memory stays below twice the
// file and time linear however deep the nesting. A fault anywhere in the file
// still gives no boxes. Document type declarations are refused: nothing
// outside the file is ever fetched and no entity declared by the file is expanded.
// UTF-8 is read as it is; UTF-16 and UTF-32 (told by their byte-order mark or
// first character) and an encoding the XML declaration names are turned into
// UTF-8 first, the whole file at once.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Cell;
class Piece;

using VocBox = std::array<std::int64_t, 4>;  // xmin, ymin, xmax, ymax, image pixels as written

// (boxes, labels), one label per box: 1 for "OHC", 2 for "IHC".
// RuntimeError when the file cannot be read; ValueError for a file that is not
// well-formed XML, that declares a document type, that is not text in its
// encoding or names one that cannot be read, or whose accepted pair lacks a
// coordinate or holds one that is not a base-10 integer.
std::pair<std::vector<VocBox>, std::vector<int>> data_from_xml(const QString& f);

// One new cell per box, ids 0, 1, 2, … in box order, score 1.0, type "OHC" for
// label 1 and "IHC" otherwise, `parent` as their parent. Each box is stored in
// rising order (x0 ≤ x1, y0 ≤ y1), its numbers integers as written; a box
// without width or height, or wholly outside the parent's image, makes no cell
// and is counted in `skipped`. The cells are not added to `parent`, whose
// existing ids are not looked at: a caller adding them to a piece that holds
// cells must give them unused ids first.
std::vector<std::shared_ptr<Cell>> cells_from_xml(const QString& f, const std::shared_ptr<Piece>& parent,
                                                  std::size_t* skipped = nullptr);
