// The session notifications of this system: the login manager (logind),
// reached over the system's message bus (D-Bus), tells when the session the
// engine runs in is locked and unlocked, and when it stops or starts being
// the active session of its seat (another session took the console, or it
// came back). A thread of the platform listens and posts
// WM_WTSSESSION_CHANGE to the window: WTS_SESSION_LOCK and
// WTS_SESSION_UNLOCK for the session's Lock and Unlock signals,
// WTS_CONSOLE_DISCONNECT and WTS_CONSOLE_CONNECT when its Active property
// turns false or true. Only the login manager's own signals count (the bus
// delivers only those whose sender owns its name). Without a bus, a login
// manager or a session of the process, no notification ever arrives.
//
// KIRU_LOGIN_BUS_ADDRESS=ADDRESS (a D-Bus address such as
// "unix:path=/run/x") names the bus the login manager is looked for on, in
// place of the system bus.
#pragma once

namespace kiru {

class MessageTarget;

// Starts listening for the window (any thread; a watch already running is
// stopped first). True when the thread runs; whether a login manager
// answers shows only in the notifications.
bool SessionWatchStart(MessageTarget* window);
// Stops the thread and waits for it.
void SessionWatchStop();

}  // namespace kiru
