/* The device-access library's interface, shared by libLowerdev.so (hidapi), the simulated mouse
 * (libLowerdevSim.so) and the program that loads either of them with dlopen.
 *
 * Every function has C linkage. A handle is a file descriptor held in an intptr_t; it can be
 * waited on with poll (readable when an input report is waiting) and is closed with close().
 * LOWERDEV_NO_HANDLE (0) means "none": the libraries never hand out descriptors 0 to 2.
 * On failure the functions leave the reason in errno. */
#ifndef VELMAR_LOWERDEV_ABI_H
#define VELMAR_LOWERDEV_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t lowerdev_char16;
#else
#include <uchar.h>
typedef char16_t lowerdev_char16;
#endif

#define LOWERDEV_NO_HANDLE ((intptr_t)0)
/* The flag the program passes for handles it reads from without blocking. */
#define LOWERDEV_FLAG_OVERLAPPED 0x40000000u
/* Characters of the buffer GetProductString fills, the final zero included. */
#define LOWERDEV_PRODUCT_CHARS 260

/* The caller's predicate, asked once for every top-level collection whose usage page, usage and
 * hardware identity match. Lengths are in bytes and include the report number, as the device
 * transfers them; a collection without reports of a kind gives 0 for it.
 *   usage:         usage page << 16 | usage
 *   inputLength:   the longest input report of the collection
 *   outputLength:  the longest output report of the collection
 *   featureLength: the longest feature report of the collection
 * Non-zero accepts the collection. */
typedef int32_t (*LowerdevFilter)(uint32_t usage, uint32_t inputLength, uint32_t outputLength,
                                  uint32_t featureLength);

/* Opens the first collection with the usage page, usage and hardware identity (the text
 * "VID_xxxx&PID_xxxx", hexadecimal, any letter case) that the predicate accepts. reserved1 and
 * reserved2 are 0. logLevel above 0 prints diagnostics to standard error. With
 * LOWERDEV_FLAG_OVERLAPPED in flags the descriptor is non-blocking. When count is not null, the
 * number of accepted collections is stored there. Gives LOWERDEV_NO_HANDLE when none is
 * accepted. */
typedef intptr_t (*PFN_OpenHidDevice)(uint16_t usagePage, uint16_t usage,
                                      const lowerdev_char16* hardwareId, LowerdevFilter filter,
                                      uint32_t reserved1, uint32_t reserved2, int32_t logLevel,
                                      uint32_t flags, uint32_t* count);
/* Sends a feature report: report number in byte 0, length bytes in all. Non-zero on success. */
typedef uint8_t (*PFN_SetFeature)(intptr_t handle, const uint8_t* report, uint32_t length);
/* Reads the feature report whose number is in byte 0 of report; length bytes in all, the
 * report number included. Non-zero on success. */
typedef uint8_t (*PFN_GetFeature)(intptr_t handle, uint8_t* report, uint32_t length);
/* The device's USB product string, zero-terminated and cut to fit chars characters. Non-zero on
 * success. */
typedef uint8_t (*PFN_GetProductString)(intptr_t handle, lowerdev_char16* buffer, uint32_t chars);
/* Reads one input report (report number first) without waiting: the number of bytes read, or
 * -1 when none is waiting or the read failed. */
typedef int32_t (*PFN_GetInputReport)(intptr_t handle, uint8_t* report, uint32_t length);

/* Optional: why the last OpenHidDevice of the calling thread gave no handle although a
 * collection was accepted: the errno of the open that failed (EACCES for a node the user may
 * not open) is the result, and the node's path is stored in path, zero-terminated and cut to fit
 * size bytes (path may be null when size is 0). 0 when that call gave a handle or accepted no
 * collection: then path is left empty. */
typedef int32_t (*PFN_GetOpenFailure)(char* path, uint32_t size);

/* Optional: a description of every HID node of the hardware identity, for a report a user can
 * send: as a JSON object in UTF-8, zero-terminated, cut to fit size bytes. It says, per node,
 * its path, its report descriptor (hex and the parsed collections), its sysfs attributes and
 * permissions, whether it can be opened, and the collections OpenHidDevice would offer the
 * caller's predicate for the usage page and usage, in its order, with whether each node opens.
 * Never holds the contents of a feature report. Gives the length of the whole text, without the
 * final zero: when that is size or more, the text was cut, and a call with a larger buffer gives it
 * whole. */
typedef uint32_t (*PFN_DescribeDevices)(const lowerdev_char16* hardwareId, uint16_t usagePage,
                                        uint16_t usage, char* buffer, uint32_t size);

/* Device events, numbered as the program's window handler takes them. */
#define LOWERDEV_DEVICE_ARRIVAL 0x8000u
#define LOWERDEV_DEVICE_REMOVE_COMPLETE 0x8004u

/* The caller's receiver of device events. event is LOWERDEV_DEVICE_ARRIVAL or
 * LOWERDEV_DEVICE_REMOVE_COMPLETE; devicePath is the device's zero-terminated path as the system
 * names it (bytes, in practice ASCII), valid only during the call. For a HID device the path
 * holds the bus, vendor and product as "0003:VVVV:PPPP" (hexadecimal, upper case), e.g.
 * "/sys/devices/.../0003:258A:1007.000B/hidraw/hidraw3". It runs on a thread of the library,
 * one call at a time; WatchDevices called from it fails with EDEADLK, as it would wait for
 * itself. */
typedef void (*LowerdevDeviceCallback)(void* context, uint32_t event, const char* devicePath);

/* Optional: a library without this export gives no device events. Starts reporting every HID
 * device that arrives or is removed to callback, with context passed through; a watch that runs
 * already is stopped first. A device with several nodes (a mouse's pointer, keyboard and vendor
 * interfaces) arrives once, when its nodes have settled, and is removed once, when its last node
 * is gone; the path given is one of its nodes'. Events come whether or not a device manager
 * (systemd-udevd) runs; where none can be had, the watch fails. A null callback stops watching, and
 * returns only when the callback can no longer run. Non-zero on success; on failure nothing is
 * watched. Unloading the library stops the watch as well. */
typedef int32_t (*PFN_WatchDevices)(LowerdevDeviceCallback callback, void* context);

intptr_t OpenHidDevice(uint16_t usagePage, uint16_t usage, const lowerdev_char16* hardwareId,
                       LowerdevFilter filter, uint32_t reserved1, uint32_t reserved2,
                       int32_t logLevel, uint32_t flags, uint32_t* count);
uint8_t SetFeature(intptr_t handle, const uint8_t* report, uint32_t length);
uint8_t GetFeature(intptr_t handle, uint8_t* report, uint32_t length);
uint8_t GetProductString(intptr_t handle, lowerdev_char16* buffer, uint32_t chars);
int32_t GetInputReport(intptr_t handle, uint8_t* report, uint32_t length);
int32_t WatchDevices(LowerdevDeviceCallback callback, void* context);
int32_t GetOpenFailure(char* path, uint32_t size);
uint32_t DescribeDevices(const lowerdev_char16* hardwareId, uint16_t usagePage, uint16_t usage,
                         char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* VELMAR_LOWERDEV_ABI_H */
