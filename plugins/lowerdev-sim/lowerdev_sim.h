/* The simulated mouse's control interface, exported by libLowerdevSim.so beside the five
 * device-access functions of lowerdev_abi.h. The state lives in a directory ($VELMAR_SIM_DIR,
 * else $XDG_RUNTIME_DIR/velmar-sim, else /tmp/velmar-sim-<uid>) so that every process sees one
 * mouse; each call locks it, so separate processes may change the mouse at the same time.
 * Functions give 1 on success and 0 on failure, with the reason in errno. */
#ifndef VELMAR_LOWERDEV_SIM_H
#define VELMAR_LOWERDEV_SIM_H

#include <stdint.h>

#include "abi/lowerdev_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_GENERAL_SIZE 153
#define SIM_KEY_SIZE 1151
#define SIM_PRODUCT_CHARS 128

/* Which transfers an injected fault hits. */
#define SIM_FAIL_GET 1
#define SIM_FAIL_SET 2

typedef struct SimMouseState {
    char product[SIM_PRODUCT_CHARS]; /* UTF-8, zero-terminated */
    int32_t count;                   /* mice of this kind attached */
    int32_t plugged;
    int32_t failGet, failGetAfter; /* the next failGet reads fail, after failGetAfter succeed */
    int32_t failSet, failSetAfter;
    uint32_t reads[256]; /* transfers the mouse answered, per report number */
    uint32_t writes[256];
    uint8_t general[SIM_GENERAL_SIZE];
    int32_t hasKey; /* a key block was written */
    uint8_t key[SIM_KEY_SIZE];
} SimMouseState;

/* The state directory in use, created on demand (0700); empty text when it cannot be had. */
const char* SimStateDir(void);
int SimGetState(SimMouseState* out);
/* Back to a fresh mouse: the default general block, no key block, no faults, one mouse. */
int SimReset(void);
/* The sensor type, the high four bits of byte 71 of the general block (0 to 15). */
int SimSetSensorType(int type);
int SimSetPassword(const uint8_t password[6]);
int SimSetProduct(const char* utf8);
int SimSetCount(int count);
/* The next count transfers of the kinds (SIM_FAIL_GET | SIM_FAIL_SET) fail, after `after` more
 * have succeeded. A count of 0 clears the fault. */
int SimFailNext(int count, int kinds, int after);
/* Attaches or detaches the mouse. Every process watching the same state directory
 * (WatchDevices of lowerdev_abi.h, which follows the directory in use when it starts) is told
 * of the removal or arrival, with a device path that holds "0003:258A:1007". Changes faster than
 * a watcher looks are told all the same: an unplug and plug in quick succession give a removal
 * and an arrival. */
int SimSetPlugged(int plugged);
/* Delivers an input report (report number 7 first, 5 bytes) to the program holding the input
 * handle. Fails with ENXIO when no program has it open. */
int SimInjectInput(const uint8_t* report, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif /* VELMAR_LOWERDEV_SIM_H */
