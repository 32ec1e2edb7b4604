// Resource identifiers of ZEPHRAN.dll.
#ifndef ZEPHRAN_MODULE_RESOURCE_H
#define ZEPHRAN_MODULE_RESOURCE_H

#define IDS_SOCKETS_INIT_FAILED 101

#endif
