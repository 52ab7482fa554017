#pragma once
// The built pages of the page table, wired to the window they live in; every
// other key is a placeholder until its page lands.
#include <memory>

#include "ui/main_window_rules.h"
#include "ui/page.h"
#include "ui/pages/account/account_page.h"
#include "ui/pages/optimization/window_services.h"

namespace kz::ui {

class MainWindow;

// What the optimisation pages reach of `window`: every member filled. The
// one builder of these services, for the program and its tests alike.
WindowServices PageServices(MainWindow* window);

// What the account page reaches of `window` (the updates themselves are
// Updates' own unless a test replaces them).
AccountHost AccountServices(MainWindow* window);

std::shared_ptr<Page> MakePage(const MainWindowRules::PageEntry& entry, MainWindow* window);

}  // namespace kz::ui
