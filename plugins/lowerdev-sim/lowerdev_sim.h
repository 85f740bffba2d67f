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

/* How the mouse answers reads of its general block (feature report 4), whichever way they reach
 * it: GetFeature here, or the kernel's requests when velmar-sim serves the mouse through uhid.
 * A read that fail-next hits fails first; these faults take the reads it lets through. */
#define SIM_READ_FAULT_NONE 0
#define SIM_READ_FAULT_SHORT 1     /* answered with only `length` bytes, report number included */
#define SIM_READ_FAULT_WRONG_ID 2  /* answered whole, with report number 5 in byte 0 */
#define SIM_READ_FAULT_NO_ANSWER 3 /* not answered at all */
#define SIM_READ_FAULT_VANISH 4    /* answered, then the mouse is unplugged */
/* A read fault that holds until it is cleared. */
#define SIM_FAULT_UNLIMITED (-1)

typedef struct SimMouseState {
    char product[SIM_PRODUCT_CHARS]; /* UTF-8, zero-terminated */
    int32_t count;                   /* mice of this kind attached */
    int32_t plugged;
    int32_t failGet, failGetAfter; /* the next failGet reads fail, after failGetAfter succeed */
    int32_t failSet, failSetAfter;
    uint32_t reads[256];  /* reads the mouse answered whole and good, per report number */
    uint32_t writes[256]; /* writes it stored */
    uint8_t general[SIM_GENERAL_SIZE];
    int32_t hasKey; /* a key block was written */
    uint8_t key[SIM_KEY_SIZE];
    int32_t readFault;       /* SIM_READ_FAULT_... */
    int32_t readFaultLength; /* the length of a short answer */
    int32_t readFaultCount;  /* reads it still takes, or SIM_FAULT_UNLIMITED */
    uint32_t plugChanges;    /* how often plugged changed */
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
/* Sets the read fault (SIM_READ_FAULT_...), replacing the one before. length is the whole length
 * of a short answer (1 to 153, report number included; 0 for the other kinds); count is how many
 * reads it takes (1 or more), or SIM_FAULT_UNLIMITED to hold until SIM_READ_FAULT_NONE clears it.
 * SIM_READ_FAULT_VANISH always takes one read. Through GetFeature a faulty answer is a failed
 * read that leaves the caller's buffer as it was: EPROTO for a short answer or a wrong report
 * number, ETIMEDOUT (at once) for none. */
int SimSetReadFault(int kind, int length, int count);
/* Attaches or detaches the mouse. Every process watching the same state directory
 * (WatchDevices of lowerdev_abi.h, which follows the directory in use when it starts) is told
 * of the removal or arrival, with a device path that holds "0003:258A:1007". Changes faster than
 * a watcher looks are told all the same: an unplug and plug in quick succession give a removal
 * and an arrival. */
int SimSetPlugged(int plugged);
/* Delivers an input report (report number 7 first, 5 bytes) to the program holding the input
 * handle. Fails with ENXIO when no program has it open. */
int SimInjectInput(const uint8_t* report, uint32_t length);

/* Serving the mouse to the kernel (velmar-sim uhid). */

/* The reader's end of the input FIFO through which SimInjectInput delivers input reports:
 * non-blocking, and holding a writer of its own so that it never sees an end. -1 on failure. */
int SimOpenInputReader(void);

/* What the mouse answers to a feature request that the kernel passes on to its configuration
 * interface. */
#define SIM_REPLY_DATA 0  /* answered: a read's answer is `length` bytes of the buffer */
#define SIM_REPLY_ERROR 1 /* answered with an error; `error` holds the reason (an errno value) */
#define SIM_REPLY_NONE 2  /* not answered at all */
typedef struct SimReply {
    int32_t kind;
    int32_t error;
    uint32_t length;
    int32_t unplugged; /* the mouse was unplugged after this answer (SIM_READ_FAULT_VANISH) */
} SimReply;

/* A request for feature report reportNumber, answered from the same state, with the same checks,
 * counters and faults as GetFeature and SetFeature on the collection the report number names
 * (4: the general block, 6: the key block; any other number is refused with EINVAL). A read's
 * answer goes into buffer, cut to capacity bytes. report of a write holds length bytes, the
 * report number first. 1 when the reply is filled in; 0 with errno when the state could not be
 * reached. */
int SimAnswerGetReport(uint8_t reportNumber, uint8_t* buffer, uint32_t capacity, SimReply* reply);
int SimAnswerSetReport(uint8_t reportNumber, const uint8_t* report, uint32_t length,
                       SimReply* reply);

#ifdef __cplusplus
}
#endif

#endif /* VELMAR_LOWERDEV_SIM_H */
