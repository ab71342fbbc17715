// Loading a native module: a shared library opened with dlopen, its bitmaps
// from the table it exports (TW_BITMAP_RESOURCES_SYMBOL).
#include <dlfcn.h>

#include "module.h"

namespace {

// The bitmap table ends with id 0; a table without it stops here.
constexpr size_t kMaxBitmaps = 4096;

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string* error) {
    // RTLD_LOCAL: two modules may define the same names, as two DLLs may.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        if (error != nullptr) *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->handle_ = handle;
    module->importTable_ = static_cast<ImportTableRecord*>(dlsym(handle, "ImportTable"));
    module->linkage_ = static_cast<LinkageHead*>(dlsym(handle, "Linkage"));
    module->bitmaps_ = static_cast<const TwBitmapResource*>(dlsym(handle, TW_BITMAP_RESOURCES_SYMBOL));
    if (!module->CheckExports(error)) return nullptr;
    return module;
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool LoadedModule::HasBitmapTable() const { return bitmaps_ != nullptr; }

std::span<const uint8_t> LoadedModule::Bitmap(uint32_t id) const {
    if (bitmaps_ == nullptr || id == 0) return {};
    for (size_t i = 0; i < kMaxBitmaps && bitmaps_[i].id != 0; ++i) {
        if (bitmaps_[i].id == id) return {bitmaps_[i].dib, bitmaps_[i].size};
    }
    return {};
}

bool LoadedModule::Contains(const void* address) const {
    Dl_info mine{}, theirs{};
    return address != nullptr && dladdr(linkage_, &mine) != 0 && dladdr(address, &theirs) != 0 &&
           mine.dli_fbase == theirs.dli_fbase;
}
