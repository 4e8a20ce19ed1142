#pragma once

// What both recordset fuzz targets hold of a recordset a reader gave.

#include "rowset/Rowset.h"

#include <cstdlib>

namespace tunelix::fuzz {

// Every row has a value for every column, and every value a text form.
inline void checkEveryValueHasText(const rowset::Rowset &rs)
{
    for (int r = 0; r < rs.rowCount(); ++r) {
        if (rs.rows[static_cast<size_t>(r)].size() != rs.columns.size())
            std::abort();
        for (int c = 0; c < static_cast<int>(rs.columns.size()); ++c)
            (void)rs.text(r, c);
    }
}

// What was written back reads to the same texts.
inline void checkSameTexts(const rowset::Rowset &back, const rowset::Rowset &rs)
{
    if (back.rowCount() != rs.rowCount() || back.columns.size() != rs.columns.size())
        std::abort();
    for (int r = 0; r < rs.rowCount(); ++r) {
        for (int c = 0; c < static_cast<int>(rs.columns.size()); ++c) {
            if (back.text(r, c) != rs.text(r, c))
                std::abort();
        }
    }
}

} // namespace tunelix::fuzz
