// The GUI library's first translation unit: it keeps the library non-empty while windows are added.
namespace velmora::ui {
int GuiLibraryVersion() {
    return 1;
}
} // namespace velmora::ui
