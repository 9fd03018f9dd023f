// SPDX-License-Identifier: Apache-2.0
#include "caps/panel_grid.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

namespace domectl {

namespace {

// Draws panel buttons as a text grid, placing each by its pixel position. draw_panel first assigns
// elements to cells, then measures the widest line, and only then writes, because borders and
// padding depend on that width. cell_lines supplies the one to three lines of a cell for both the
// measuring and the writing, so the two passes agree. An element that finds its cell taken is left
// out of the grid and listed after it.
std::vector<std::string> cell_lines(const PanelButton& element) {
    std::vector<std::string> lines{element.id};
    if (!element.label.empty()) {
        lines.push_back(element.label);
    }
    if (element.checked) {
        lines.emplace_back(*element.checked ? "[x] checked" : "[ ] unchecked");
    }
    return lines;
}

}  // namespace

// cell_pixels must not be zero, and positions must not be negative, because a negative quotient
// would turn into a huge index. Positions from read_capabilities are within 0 to 1023, which at 32
// pixels means at most 32 rows and columns.
std::string draw_panel(const std::vector<PanelButton>& elements, int cell_pixels) {
    if (elements.empty()) {
        return "(no panel)\n";
    }
    std::map<std::pair<std::size_t, std::size_t>, const PanelButton*> cells;  // (row, column)
    std::vector<const PanelButton*> overlapping;
    std::size_t rows = 0;
    std::size_t columns = 0;
    for (const PanelButton& element : elements) {
        // Integer division drops the offset inside the cell: with 32 pixels, position 40,70 falls
        // in column 1, row 2.
        const auto row = static_cast<std::size_t>(element.y / cell_pixels);
        const auto column = static_cast<std::size_t>(element.x / cell_pixels);
        // emplace leaves an existing entry alone, so the first element in the list keeps the cell.
        if (!cells.emplace(std::pair{row, column}, &element).second) {
            overlapping.push_back(&element);
        }
        rows = std::max(rows, row + 1);
        columns = std::max(columns, column + 1);
    }

    std::size_t width = 1;
    for (const auto& [place, element] : cells) {
        for (const std::string& line : cell_lines(*element)) {
            width = std::max(width, line.size());
        }
    }
    std::string border = "+";
    for (std::size_t column = 0; column < columns; ++column) {
        border += std::string(width + 2, '-') + "+";
    }
    border += '\n';

    std::string out = border;
    for (std::size_t row = 0; row < rows; ++row) {
        std::vector<std::vector<std::string>> row_cells(columns);
        // Starts at one so that a row without elements still gets a blank line between its
        // borders.
        std::size_t height = 1;
        for (std::size_t column = 0; column < columns; ++column) {
            if (auto found = cells.find({row, column}); found != cells.end()) {
                row_cells[column] = cell_lines(*found->second);
                height = std::max(height, row_cells[column].size());
            }
        }
        for (std::size_t line = 0; line < height; ++line) {
            out += '|';
            for (const auto& cell : row_cells) {
                // Cells shorter than the row are filled with blank lines. The padding cannot go
                // below zero, as width is the maximum over these same lines.
                const std::string text = line < cell.size() ? cell[line] : std::string();
                out += ' ' + text + std::string(width - text.size(), ' ') + " |";
            }
            out += '\n';
        }
        out += border;
    }
    // Lists the original pixel position rather than the cell, in the order the elements were
    // given.
    for (const PanelButton* element : overlapping) {
        out += "also at " + std::to_string(element->x) + "," + std::to_string(element->y) + ": " +
               element->id + "\n";
    }
    return out;
}

}  // namespace domectl
