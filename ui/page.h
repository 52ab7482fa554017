#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kz::ui {

class MainWindow;

// One screen of the main window. The page object lives as long as the
// window; its controls are built on the first visit and kept, unless the
// page drops them (DropView) to have them built afresh on the next visit.
class Page {
public:
    virtual ~Page();
    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Fixed lower-case identifier, unique among pages ("tweaks").
    virtual QString Key() const = 0;
    virtual QString Title() const = 0;
    // One sentence under the title; "" shows none.
    virtual QString Subtitle() const { return {}; }
    virtual QString IconName() const = 0;
    // Each time the page becomes the visible one, after its view exists.
    virtual void OnShow() {}
    // When another page replaces it.
    virtual void OnHide() {}
    // An optional control at the right of the heading (null for none).
    virtual QWidget* HeaderActions() { return nullptr; }

    // The owning main window, set before any page is shown.
    MainWindow* W = nullptr;

    // The page's root control: built (Build, then Wrap) on the first read
    // and the same control on every later read.
    QWidget* View();
    bool HasView() const { return !view_.isNull(); }
    // Forgets the kept view (deleted once control returns to the event
    // loop, so a page may call it from one of its own handlers); the next
    // View builds the page again.
    void DropView();

    // The standard frame: heading (title, subtitle, header actions) over the
    // body, in a vertical scroll view.
    QWidget* Wrap(QWidget* body);

protected:
    // The page body; called once per kept view.
    virtual QWidget* Build() = 0;

private:
    QPointer<QWidget> view_;
};

}  // namespace kz::ui
