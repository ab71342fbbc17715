// A gauge module loaded into the host's process: its ImportTable, its
// Linkage with the gauge table, and its bitmaps by resource number.
//
// Loading is the build's own (one file each): natively a shared library
// opened with dlopen, its bitmaps from the table it exports (module_dl.cpp);
// on Windows the Windows loader, the bitmaps from the module's resources,
// and the imports the host watches or serves itself pointed at the host's
// own functions (win32/module_library.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap_table.h"
#include "gauge_records.h"

// Longest gauge table read; a table without its 0 entry stops here.
constexpr size_t kMaxGaugesPerModule = 256;

class LoadedModule {
public:
    // Opens the module at `path` and checks that it exports ImportTable and
    // Linkage with the descriptor identifiers the simulator expects. On
    // failure gives nothing and says why in `error`.
    static std::unique_ptr<LoadedModule> Open(const std::string& path, std::string* error = nullptr);

    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return path_; }
    ImportTableRecord* importTable() const { return importTable_; }
    LinkageHead* linkage() const { return linkage_; }

    // The gauge table, in order, up to its 0 entry.
    std::vector<GaugeHeader*> Gauges() const;
    // The gauge of that name (compared without regard to case), or 0.
    GaugeHeader* FindGauge(std::string_view name) const;

    // The packed DIB of bitmap resource `id`, empty when the module has no
    // such bitmap or carries no bitmap table.
    std::span<const uint8_t> Bitmap(uint32_t id) const;
    bool HasBitmapTable() const;

    // Whether `address` (a routine or a record) lies in this module.
    bool Contains(const void* address) const;

private:
    LoadedModule() = default;
    // Whether the two exports were found and carry the expected
    // identifiers; says why not in `error`.
    bool CheckExports(std::string* error) const;

    std::string path_;
    void* handle_ = nullptr;      // the loader's handle
    std::string loadedFrom_;      // Windows: the file, in full, whose copy the loader was given
    ImportTableRecord* importTable_ = nullptr;
    LinkageHead* linkage_ = nullptr;
    const TwBitmapResource* bitmaps_ = nullptr;  // natively: the exported table
};
