/*
 * Recogniser helper: one instance puts the recogniser engine's components,
 * its audio chain (audio source, Fx, jump-back buffer, gate recognisers,
 * main recogniser, optional Sem3 engine) and up to ten contexts behind one
 * configuration record and one event callback.
 *
 * Plain functions; every operation on an instance returns a vch_Status
 * (vch_status.h). The helper writes no log and throws nothing. There are no
 * locks: an instance belongs to one thread at a time.
 */
#ifndef RECOGNITION_VCH_VCH_H
#define RECOGNITION_VCH_VCH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lh.h"
#include "recognition/engine_adaptors/heap_arena.h"
#include "recognition/vch/vch_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VCH_MAX_CONTEXTS 10
#define VCH_MAX_GATES 10

/* Context types. */
enum { vch_eContextRec = 0, vch_eContextGateRec = 1, vch_eContextSem3 = 2, vch_eContextPlugin = 3 };
/* Load types of the acoustic model, the contexts and the pronunciation data. */
enum { vch_eLoadFile = 0, vch_eLoadMemory = 1 };
/* Heap types. */
enum { vch_eHeapMapped = 0, vch_eHeapCallerBlock = 1 };
/* Instance states. */
enum { vch_eStateCreating = 0, vch_eStateRunning = 1, vch_eStatePaused = 2 };
/* Components that a parameter targets. */
enum {
  vch_eComponentAudioSource = 0,
  vch_eComponentFx = 1,
  vch_eComponentJb = 2,
  vch_eComponentGateRec = 3,
  vch_eComponentRec = 4,
  vch_eComponentCtx = 5
};

typedef struct vch_Handle vch_Handle;

/* One step's events of the audio chain, handed to the event callback. Each
 * field is meaningful only with its flag; the result text and the result
 * object are valid only during the callback. */
typedef struct vch_Event {
  vch_Handle *instance;
  uint64_t flags;
  uint64_t time;               /* milliseconds */
  const char *resultText;      /* 0x8 and 0x400000, unless no result text */
  int32_t resultProducerId;    /* 0x8, 0x200000, 0x400000 */
  LH_OBJ result;               /* 0x8, 0x200000, 0x400000 */
  uint16_t requestedGain;      /* 0x10 */
  int32_t abnormalCondition;   /* 0x20 */
} vch_Event;

/* True to go on; false ends vch_Process with vch_eStatusErrorDuringEventCallback. */
typedef bool (*vch_EventCallback)(const vch_Event *event);

typedef struct vch_ContextConfig {
  int32_t id;
  int32_t type;
  int32_t loadType;
  char *filePath;          /* owned */
  const void *image;       /* not owned */
  uint64_t imageSize;
  uint8_t load;            /* type 0 only: whether vch_Create loads it */
  void *plugin;            /* type 3 */
  void *pluginData;
} vch_ContextConfig;

typedef struct vch_Parameter {
  uint64_t id;
  int64_t value;
  int32_t component;
  int32_t contextId;       /* components 3 and 5 */
} vch_Parameter;

typedef struct vch_Config {
  void *instanceMemory;
  uint64_t instanceMemorySize;
  vch_EventCallback eventCallback;
  int32_t heapType;
  void *heapBlock;
  uint64_t heapBlockSize;
  vch_ContextConfig *contexts;     /* owned */
  uint32_t contextCount;
  int32_t acmodLoadType;
  char *acmodFilePath;             /* owned */
  const void *acmodImage;          /* not owned */
  uint64_t acmodImageSize;
  vch_Parameter *params;           /* owned */
  uint32_t paramCount;
  uint8_t noResultText;
  uint8_t noInitialGateArming;
  void *baseInitData;
} vch_Config;

typedef struct vch_ContextEntry vch_ContextEntry;

/* One host slot into which a context has been placed. */
typedef struct vch_SlotRef {
  vch_ContextEntry *host;  /* not owned */
  char *slotName;          /* owned */
} vch_SlotRef;

struct vch_ContextEntry {
  int32_t id;
  LH_OBJ object;
  int32_t type;
  vch_SlotRef *guestSlots; /* owned */
  uint32_t guestSlotCount;
};

typedef struct vch_GateEntry {
  int32_t id;
  LH_OBJ gateRec;
} vch_GateEntry;

struct vch_Handle {
  uint32_t state;
  uint8_t callerMemory;
  uint8_t noResultText;
  uint8_t noInitialGateArming;
  uint64_t savedGateStates[VCH_MAX_GATES];
  uint64_t frameSize;
  uint8_t hasSem3;
  uint8_t hasPlugin;
  HeapArena *heap;
  LH_HEAP_INTERFACE heapInterface;
  LH_COMPONENT base;
  LH_COMPONENT asr;
  LH_COMPONENT sem3;
  LH_OBJ acmod;
  vch_ContextEntry contexts[VCH_MAX_CONTEXTS];
  uint32_t contextCount;
  LH_OBJ audioSource;
  LH_OBJ fx;
  LH_OBJ jb;
  vch_GateEntry gates[VCH_MAX_GATES];
  uint32_t gateCount;
  LH_OBJ rec;
  LH_OBJ sem3Engine;
  vch_EventCallback eventCallback;
};

/* The acoustic model's information record; it belongs to the engine. */
typedef LH_ACMOD_INFO vch_AcousticModelInfo;

/* ---- Configuration ---------------------------------------------------- */

vch_Config vch_ConfigInit(void);
/* A new record filled from the JSON configuration text, or nothing when the
 * text is missing or invalid. */
vch_Config *vch_ParseConfiguration(const char *text);
void vch_ConfigFree(vch_Config *config);
bool vch_GetParameterIdByName(const char *name, uint64_t *id);
bool vch_GetParameterValueByName(const char *name, int64_t *value);
bool vch_GetComponentIdByName(const char *name, int32_t *component);
char *vch_DuplicateString(const char *text);

/* ---- Instance, audio chain and contexts ------------------------------- */

size_t vch_GetInstanceSize(void);
vch_Status vch_Create(const vch_Config *config, vch_Handle **instance);
vch_Status vch_Close(vch_Handle **instance);
vch_Status vch_Destroy(vch_Handle **instance);
vch_Status vch_AddContext(vch_Handle *instance, int32_t type, int32_t id, LH_OBJ context);
vch_Status vch_FindContextById(vch_Handle *instance, int32_t id, vch_ContextEntry **entry);
vch_Status vch_FindGateById(vch_Handle *instance, int32_t id, vch_GateEntry **entry);
vch_Status vch_ContextLoadConstructed(vch_Handle *instance, int32_t id);
vch_Status vch_ContextUnload(vch_Handle *instance, int32_t id);
vch_Status vch_ParameterSet(vch_Handle *instance, const vch_Parameter *parameter);
vch_Status vch_AudioProcessingPause(vch_Handle *instance);
vch_Status vch_AudioProcessingResume(vch_Handle *instance);
vch_Status vch_AcousticModelGetInfo(vch_Handle *instance, const vch_AcousticModelInfo **info);
vch_Status vch_GetFrameSize(vch_Handle *instance, uint64_t *size);
vch_Status vch_IsAudioSourceRunning(vch_Handle *instance, bool *running);

/* ---- Audio processing ------------------------------------------------- */

vch_Status vch_SupplyData(vch_Handle *instance, const int16_t *samples, uint32_t sampleCount);
vch_Status vch_NoMoreData(vch_Handle *instance);
vch_Status vch_Process(vch_Handle *instance);
vch_Status vch_GateRecArmAll(vch_Handle *instance);
vch_Status vch_AudioSourceRestart(vch_Handle *instance);
vch_Status vch_GateRecRejectResult(vch_Handle *instance, int32_t gateRecId);

/* ---- Dynamic contexts, slots and rules -------------------------------- */

typedef struct vch_ListEntry {
  const char *orthography;
  uint64_t userId;
} vch_ListEntry;

typedef struct vch_ListContextSource {
  const vch_ListEntry *entries;
  uint32_t entryCount;
  int32_t pronLoadType;
  const char *pronFilePath;
  const void *pronImage;
  uint64_t pronImageSize;
} vch_ListContextSource;

vch_Status vch_CreateListContext(vch_Handle *instance, const vch_ListContextSource *source, LH_OBJ *context);
vch_Status vch_CreateContextFromFile(vch_Handle *instance, int32_t type, int32_t id, const char *filePath);
vch_Status vch_SetSlotContext(vch_Handle *instance, int32_t guestId, int32_t hostId, const char *slotName);
vch_Status vch_ContextDestroy(vch_Handle *instance, int32_t id);
void vch_ClearContextSlots(vch_ContextEntry *entry);
vch_Status vch_ContextArchive(LH_OBJ context, const char *filePath);
vch_Status vch_HostContextFetchSlots(vch_Handle *instance, int32_t hostId, const char ***slotNames, uint32_t *count);
vch_Status vch_HostContextReturnSlots(vch_Handle *instance, int32_t hostId, const char ***slotNames);
vch_Status vch_ContextRulesActivate(vch_Handle *instance, int32_t id, const char *const *ruleNames,
                                    uint32_t ruleCount);
vch_Status vch_ContextRulesDeactivate(vch_Handle *instance, int32_t id, const char *const *ruleNames,
                                      uint32_t ruleCount);
vch_Status vch_ContextUpdateAllComputableParameters(vch_Handle *instance, int32_t id);
vch_Status vch_TableContextQuery(vch_Handle *instance, int32_t id, const char *query, uint64_t activationValue,
                                 uint32_t *activationStatus);

/* ---- JSON command interface ------------------------------------------- */

/* Takes one event text, valid only during the call; true to go on. */
typedef bool (*vch_JsonEventCallback)(const char *eventText);

/* Every reply is a new malloc'd text (free it), or nothing when a status
 * has no name. */
char *vch_RecogniserStart(const char *name, vch_JsonEventCallback callback, const char *configText);
char *vch_RecogniserSupplyData(const char *name, const int16_t *samples, uint32_t sampleCount);
char *vch_ExecuteJsonCommand(const char *name, const char *command, const char *requestText);
char *vch_StatusToJson(vch_Status status);
char *vch_EventToJson(const vch_Event *event);
bool vch_JsonEventForwarder(const vch_Event *event);
bool vch_ParseContextIdRequest(const char *text, int32_t *id);
bool vch_ParseContextRulesRequest(const char *text, int32_t *id, char ***ruleNames, uint32_t *count);
vch_Parameter *vch_ParseParameterSetRequest(const char *text);
bool vch_ParseTableQueryRequest(const char *text, int32_t *id, char **query, uint64_t *activationValue);

#ifdef __cplusplus
}
#endif

#endif /* RECOGNITION_VCH_VCH_H */
