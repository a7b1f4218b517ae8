/*
 * Text-to-speech engine interface.
 *
 * The engine is a class (ve_ttsInitialize, one per platform record) with
 * instances (ve_ttsOpen), both held as two-word handles. An instance speaks
 * with one voice of the voice descriptors found in the platform record's
 * header text (see platform/tts_engine/README.md), chosen with
 * ve_ttsSetParamList, and delivers 16-bit signed mono PCM at
 * VE_SAMPLE_RATE_HZ through the output callback set with ve_ttsSetOutDevice.
 *
 * Synthesis (ve_ttsProcessText2Speech) runs on the calling thread and
 * calls the output callback there:
 *   VE_MSG_STARTED                once, before any audio;
 *   VE_MSG_BUFFER_REQUEST         the callback fills msg->buffer with the
 *                                 buffer (pointer, size in bytes) to write;
 *   VE_MSG_BUFFER_DELIVERY        msg->buffer holds that buffer and the
 *                                 bytes written: the full size asked for,
 *                                 only the last delivery may be shorter;
 *   ...                           request and delivery alternate;
 *   VE_MSG_ENDED                  once, last.
 * A callback that returns VE_STATUS_STOPPED stops the synthesis: nothing
 * more is requested or delivered, VE_MSG_ENDED still follows, and
 * ve_ttsProcessText2Speech returns VE_STATUS_STOPPED, which counts as
 * success. Any other non-zero callback answer ends the synthesis the same
 * way with VE_E_CALLBACK.
 */
#ifndef VE_TTS_H
#define VE_TTS_H

#include "ve_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes. ---- */
#define VE_STATUS_OK 0u
#define VE_E_INVALID_ARGUMENT 0x80000801u /* null pointer, unterminated text, bad value */
#define VE_E_INVALID_HANDLE 0x80000802u
#define VE_E_NO_MEMORY 0x80000803u
#define VE_E_NO_RESOURCES 0x80000804u /* no voice descriptor, speech data missing */
#define VE_E_BAD_RESOURCE 0x80000805u /* a voice descriptor that does not read */
#define VE_E_UNKNOWN_VOICE 0x80000806u
#define VE_STATUS_STOPPED 0x80000807u /* callback answer: stop; also returned then */
#define VE_E_WRONG_LANGUAGE 0x80000808u
#define VE_E_UNKNOWN_QUALITY 0x80000809u /* the voice exists, not in that quality */
#define VE_E_NOT_SUPPORTED 0x8000080au  /* parameter id or value, text format */
#define VE_E_NO_OUTPUT_DEVICE 0x8000080bu
#define VE_E_BUSY 0x8000080cu           /* instance synthesising, class with instances */
#define VE_E_SYNTHESIS 0x8000080du      /* the synthesiser failed */
#define VE_E_CALLBACK 0x8000080eu       /* the callback failed or gave no buffer */
#define VE_E_PLATFORM 0x8000080fu       /* platform record incomplete or of another version */

/* ---- Output format. ---- */
#define VE_SAMPLE_RATE_HZ 22050

/* ---- Handles: a reference and a 32-bit tag naming the kind. ---- */
typedef struct VE_HANDLE_S {
  void *pObject;
  uint32_t u32Tag;
} VE_HANDLE;

typedef VE_HANDLE VE_CLASS_HANDLE;
typedef VE_HANDLE VE_INSTANCE_HANDLE;

/* ---- Parameters (ve_ttsSetParamList). ---- */
#define VE_PARAM_LANGUAGE 1    /* text: must be the language of the voice */
#define VE_PARAM_VOICE 2       /* text: voice name */
#define VE_PARAM_QUALITY 3     /* text: voice quality, e.g. "premium-high" */
#define VE_PARAM_SAMPLE_RATE 7 /* 16-bit code: only VE_SAMPLE_RATE_22K */

#define VE_SAMPLE_RATE_22K 2
#define VE_PARAM_TEXT_SIZE 128 /* bytes, terminating zero included */

typedef struct VE_PARAMETER_S {
  uint32_t u32Id;
  union {
    char szText[VE_PARAM_TEXT_SIZE];
    uint16_t u16Value;
  } value;
} VE_PARAMETER; /* 132 bytes */

/* ---- Output. ---- */
#define VE_MSG_STARTED 1u
#define VE_MSG_ENDED 2u
#define VE_MSG_BUFFER_REQUEST 8u
#define VE_MSG_BUFFER_DELIVERY 16u

typedef struct VE_OUTPUT_BUFFER_S {
  size_t cntBytes; /* request: the size of pBuffer; delivery: bytes written */
  void *pBuffer;
} VE_OUTPUT_BUFFER;

typedef struct VE_MESSAGE_S {
  uint32_t u32Kind;        /* VE_MSG_... */
  VE_OUTPUT_BUFFER buffer; /* request and delivery only */
} VE_MESSAGE;

typedef VE_STATUS (*VE_OUTPUT_CALLBACK)(VE_INSTANCE_HANDLE hInstance, void *pUserData,
                                        VE_MESSAGE *pMessage);

typedef struct VE_OUTPUT_DEVICE_S {
  void *pUserData;
  VE_OUTPUT_CALLBACK pfCallback;
} VE_OUTPUT_DEVICE;

/* ---- Input text. ---- */
#define VE_TEXT_FORMAT_UTF8 0u

typedef struct VE_TEXT_INPUT_S {
  uint32_t u32Format;  /* VE_TEXT_FORMAT_UTF8 */
  size_t cntBytes;     /* length of the text in bytes, no terminator needed */
  const void *pText;
} VE_TEXT_INPUT;

/* ---- Calls. ---- */

/* Reads the voice descriptors of the platform record's header text. */
VE_STATUS ve_ttsInitialize(const VE_PLATFORM *pPlatform, VE_CLASS_HANDLE *phClass);
/* Fails with VE_E_BUSY while instances of the class are open. */
VE_STATUS ve_ttsUnInitialize(VE_CLASS_HANDLE hClass);

/* Opens an instance with the first voice of the descriptors. hHeap is the
 * heap handle of the platform record's heap interface for the instance;
 * hReserved must be null. */
VE_STATUS ve_ttsOpen(VE_CLASS_HANDLE hClass, void *hHeap, void *hReserved,
                     VE_INSTANCE_HANDLE *phInstance);
VE_STATUS ve_ttsClose(VE_INSTANCE_HANDLE hInstance);

/* Applies every parameter of the list, or none of them when one fails. */
VE_STATUS ve_ttsSetParamList(VE_INSTANCE_HANDLE hInstance, const VE_PARAMETER *pParams,
                             uint16_t count);
VE_STATUS ve_ttsSetOutDevice(VE_INSTANCE_HANDLE hInstance, const VE_OUTPUT_DEVICE *pDevice);

/* Synthesises the whole text; returns when it is spoken or stopped. */
VE_STATUS ve_ttsProcessText2Speech(VE_INSTANCE_HANDLE hInstance, const VE_TEXT_INPUT *pText);

#ifdef __cplusplus
}
#endif

#endif /* VE_TTS_H */
