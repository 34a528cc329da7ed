/*
 * Prints menu texts and reads keys through the runtime's console, and diverts standard output by
 * duplicating DOS handles, which the destructor undoes.
 */
#include "runtime/menu.h"

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/machine.h"

namespace scriptrt {

void MenuScript::print_at(const char* row, const char* col, const char* text) {
  rt_.console.locate(row, col);
  print(text);
}

void MenuScript::print_items(std::span<const ScreenItem> items) {
  for (const ScreenItem& item : items) {
    // With a null row, col is ignored too.
    if (item.row != nullptr) rt_.console.locate(item.row, item.col);
    print(item.text);
    if (item.after == After::LineBreak) line_break();
  }
}

KeyCode MenuScript::key_at(const char* row, const char* col,
                           TextSlot& key_text) {
  rt_.console.locate(row, col);
  rt_.console.read_key();
  status_to_text(rt_.status, key_text);
  // The key comes back through the shared status word, so it is read before anything else can set
  // it.
  return rt_.status.value;
}

OutputRedirection::OutputRedirection(dos::Dos& dos, const char* path)
    : dos_(dos),
      target_(dos.create(path, 0)),
      saved_(target_ ? dos.duplicate(dos::handle::kStdout)
                     : dos::Result<uint16_t>::fail(target_.error)) {
  // After a failed create, saved_ carries that error and nothing is duplicated.
  redirected_ = target_ && saved_ &&
                dos.force_duplicate(target_.value, dos::handle::kStdout);
}

OutputRedirection::~OutputRedirection() {
  // Must precede the closes: the saved handle is the source of the restore.
  if (redirected_)
    static_cast<void>(dos_.force_duplicate(saved_.value, dos::handle::kStdout));
  if (saved_) static_cast<void>(dos_.close(saved_.value));
  if (target_) static_cast<void>(dos_.close(target_.value));
}

}  // namespace scriptrt
