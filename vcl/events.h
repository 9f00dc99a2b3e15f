// Event properties and the one place that calls their handlers.
#pragma once

#include <functional>
#include <utility>

#include "vcl/sysutils.h"

using TNotifyEvent = std::function<void(TObject *Sender)>;

// Shows the error in the application's standard report and returns when it is dismissed.
void HandleException(Exception &E);

// Qt lets no exception cross its event loop, so a handler's error ends here, where the loop
// dispatched the event: it is reported and the loop goes on. False when the handler raised.
template <class Event, class... Args> bool CallHandler(const Event &Handler, Args &&...args)
{
    if (!Handler)
        return true;
    try {
        Handler(std::forward<Args>(args)...);
        return true;
    } catch (Exception &E) {
        HandleException(E);
        return false;
    }
}
