#include "support/uDialogs.h"

namespace {

std::string applicationTitle;
MessageBoxPresenter presenter = nullptr;

}  // namespace

int ShowMessageBox(const std::string& text, uint32_t flags, const std::string& caption) {
  // Programs without a window install no presenter: there a box cannot be
  // shown, and the call answers as if OK had been pressed, which is what
  // every caller expects of a box that only has OK.
  if (!presenter) return kIdOk;
  return presenter(text, flags, caption.empty() ? applicationTitle : caption);
}

void SetMessageBoxPresenter(MessageBoxPresenter show) { presenter = show; }

std::string GetApplicationTitle() { return applicationTitle; }

void SetApplicationTitle(const std::string& title) { applicationTitle = title; }
