// The page's fixed bytes, counted once by hand from tests/data/empty_page.htm
// and a page with one row: what the writer adds around a title and each row.
#pragma once

#include <cstddef>

namespace taletab::testing_support {

inline constexpr std::size_t kHeadBytesBesideTitle = 280;
inline constexpr std::size_t kFootBytes = 105;
inline constexpr std::size_t kRowBytesBesideFields = 99;

}  // namespace taletab::testing_support
