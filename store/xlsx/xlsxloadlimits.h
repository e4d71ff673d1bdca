#pragma once

#include <QtGlobal>

namespace QXlsx {

// How much of a file a load takes in before it gives up. The defaults fit any
// workbook a spreadsheet program writes; a reader that knows its files are small
// sets tighter ones, so that a hostile file is dropped early and cheaply.
struct LoadLimits
{
    // Inflated bytes of any one part of the package.
    qint64 maxPartSize = 64 * 1024 * 1024;
    // The last row a cell with a value may stand in.
    int maxRows = 1048576;
};

// Why a load gave up.
enum class LoadFailure {
    None,
    Unreadable,   // not a package, damaged, or not in the shape of a workbook
    PartTooLarge, // a part inflated past LoadLimits::maxPartSize
    TooManyRows,  // a value stands below LoadLimits::maxRows
    TooManyCells, // more cells than any sheet this program reads
    Interrupted,  // the thread loading it was asked to stop
};

} // namespace QXlsx
