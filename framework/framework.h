// Our small stand-in for the class library that the Windows side is built on.
#ifndef ZEPHRAN_FRAMEWORK_FRAMEWORK_H
#define ZEPHRAN_FRAMEWORK_FRAMEWORK_H

#include "socket.h"
#include "object.h"
#include "cmd_target.h"
#include "module_state.h"
#include "win_app.h"
#include "wnd.h"

#endif
