#pragma once
// The library as the thread that reads the document's file finds it: the window starts from this
// read when it takes the file in, instead of reading every entry in that frame.

#include <utility>

#include "library/library_view.h"
#include "platform/ui/persist.h"

namespace reko {

struct PreparedLibrary final : mavo_ui::persist::Prepared {
    explicit PreparedLibrary(LibraryView::PreparedRead prepared) : read(std::move(prepared)) {}
    LibraryView::PreparedRead read;
};

}  // namespace reko
