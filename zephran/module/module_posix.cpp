// Library start-up on POSIX systems.
//
// On Windows the module starts Windows Sockets when it loads and refuses the
// load when that fails. POSIX sockets need no start-up, so there is nothing
// here to start, nothing that can fail, and no message to show; the library is
// usable as soon as it is loaded.
