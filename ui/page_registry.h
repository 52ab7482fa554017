#pragma once
// The built pages of the page table, wired to the window they live in; every
// other key is a placeholder until its page lands.
#include <memory>

#include "ui/main_window_rules.h"
#include "ui/page.h"

namespace kz::ui {

class MainWindow;

std::shared_ptr<Page> MakePage(const MainWindowRules::PageEntry& entry, MainWindow* window);

}  // namespace kz::ui
