#pragma once

// An X display of the benchmark's own, as on a person's desktop: Xvfb on a free display number
// (it names the number itself) and openbox on it, for a window session to run on with
// QT_QPA_PLATFORM=xcb, so that keys can go through the X server. Both end with the object.

#include <sys/types.h>

#include <string>

class XDisplay {
  public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"; empty when Xvfb or openbox is missing or did not start, with the reason in why().
    const std::string& name() const { return name_; }
    const std::string& why() const { return why_; }

  private:
    bool start();
    bool waitForWindowManager() const;

    pid_t server_ = 0;
    pid_t manager_ = 0;
    std::string name_;
    std::string why_;
    std::string home_;  // the window manager's, removed at the end
};
