/*
 * Recogniser engine interface.
 *
 * Components (base, ASR, semantic "Sem3", pronunciation) and objects
 * (acoustic model, contexts, audio chain objects, results) are held as
 * two-word handles: a reference and a 32-bit tag naming the kind of thing.
 * lh_GetNullComponent and lh_GetNullObj give the empty forms.
 *
 * Every call that returns LH_ERROR returns LH_OK (0) or one of the status
 * codes 1 to 10 of lh_consts.h. The engine's own objects take their memory
 * from the heap interface given to lh_InitBase / lh_InitAsr / lh_InitSem3 /
 * lh_InitPron. A stream handed to a create or archive call belongs to the
 * engine from then on: it is finished exactly once (pffinished), on success
 * and on failure.
 *
 * Borrowed data ("Borrow" calls) stays valid while its object lives and is
 * not given back; fetched data ("Fetch" calls) is given back with the
 * matching "Return" call.
 *
 * File formats of acoustic models, contexts, semantic contexts and
 * pronunciation data: see platform/recogniser_engine/README.md.
 */
#ifndef LH_H
#define LH_H

#include "lh_types.h"
#include "lh_consts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles. ---- */
typedef struct LH_COMPONENT_S {
  void *pComponent;
  LH_U32 nTag;
} LH_COMPONENT;

typedef struct LH_OBJ_S {
  void *pObj;
  LH_U32 nTag;
} LH_OBJ;

LH_COMPONENT lh_GetNullComponent(void);
LH_OBJ lh_GetNullObj(void);
LH_BOOL lh_ComponentIsNull(LH_COMPONENT hComponent);
LH_BOOL lh_ObjIsNull(LH_OBJ hObj);

/* ---- Records. ---- */

/* Acoustic model information (lh_AcModBorrowInfo); owned by the model. */
typedef struct LH_ACMOD_INFO_S {
  const LH_CHAR *szLanguage; /* language name, e.g. "eng-USA" */
  LH_U64 sampleFrequency;    /* Hz */
  LH_U64 frameShift;         /* samples per frame */
} LH_ACMOD_INFO;

/* One step of the audio chain (lh_AudioSourceAdvance). */
typedef struct LH_AUDIOCHAIN_EVENT_INFO_S {
  LH_U32 eventMask; /* LH_AUDIOCHAIN_EVENT_... flags of this step */
  LH_U32 timeMs;    /* audio time of the step, ms since the source started */
} LH_AUDIOCHAIN_EVENT_INFO;

/* A user id as results give it: high half first. */
typedef struct LH_USERID_S {
  LH_U32 hi32;
  LH_U32 lo32;
} LH_USERID;

/* One transcription: the model's phones, separated by single spaces. */
typedef struct LH_TRANSCRIPTION_S {
  const LH_CHAR *szPhones;
} LH_TRANSCRIPTION;

/* One term of a list context (lh_ListCtxAddTermSeq). */
typedef struct LH_TERM_S {
  const LH_CHAR *szOrthography;
  LH_U32 userIdHi32;
  LH_U32 userIdLo32;
  const LH_TRANSCRIPTION *pTranscriptions;
  size_t nTranscriptions; /* 0: the engine finds transcriptions itself */
  LH_U32 flags;           /* 0 */
} LH_TERM;

/* Answers of lh_ListCtxAddTermSeq: full success is {n, -1, -1}. */
typedef struct LH_TERMSEQ_RESULT_S {
  LH_S32 nAdded;          /* terms added */
  LH_S32 iFirstRejected;  /* index of the first refused term, or -1 */
  LH_S32 iFirstNoTrans;   /* index of the first term without transcription, or -1 */
} LH_TERMSEQ_RESULT;

/* Plug-in of a plug-in context: the main recogniser hands it the audio of
 * every frame while the context is loaded (the Fx must include PCM in its
 * features, LH_FX_PARAM_INCLUDEPCMINFEATURES). Any callback may be null. */
typedef struct LH_PLUGIN_INTERFACE_S {
  LH_U32 version; /* LH_PLUGIN_INTERFACE_VERSION */
  LH_S32 (*pfStart)(void *pPluginData);
  LH_S32 (*pfFrame)(void *pPluginData, const LH_S16 *pSamples, size_t nSamples);
  LH_S32 (*pfStop)(void *pPluginData);
} LH_PLUGIN_INTERFACE;
#define LH_PLUGIN_INTERFACE_VERSION 1u

/* ---- Components. ---- */
LH_ERROR lh_InitBase(const LH_HEAP_INTERFACE *pHeapInterface, void *pHeapInst,
                     void *pInitData, void *pReserved, LH_COMPONENT *phBase);
LH_ERROR lh_InitAsr(LH_COMPONENT hBase, const LH_HEAP_INTERFACE *pHeapInterface,
                    void *pHeapInst, LH_COMPONENT *phAsr);
LH_ERROR lh_InitSem3(LH_COMPONENT hAsr, const LH_HEAP_INTERFACE *pHeapInterface,
                     void *pHeapInst, LH_COMPONENT *phSem3);
LH_ERROR lh_InitPron(LH_COMPONENT hBase, const LH_HEAP_INTERFACE *pHeapInterface,
                     void *pHeapInst, LH_COMPONENT *phPron);
/* Terminates the component and empties the handle. Objects of it must be
 * closed first (LH_E_STATE otherwise). */
LH_ERROR lh_ComponentTerminate(LH_COMPONENT *phComponent);

/* ---- Objects in general. ---- */
/* Closes any object and empties the handle; closing an empty handle is
 * LH_E_ARG. */
LH_ERROR lh_ObjClose(LH_OBJ *phObj);
LH_ERROR lh_ObjHasInterface(LH_OBJ hObj, LH_U32 interfaceId, LH_BOOL *pAnswer);
LH_ERROR lh_ObjSetUserData(LH_OBJ hObj, void *pUserData);
LH_ERROR lh_ObjGetUserData(LH_OBJ hObj, void **ppUserData);
LH_ERROR lh_StateGetState(LH_OBJ hObj, LH_U64 *pState);
LH_ERROR lh_ConfigSetParam(LH_OBJ hObj, LH_U32 paramId, LH_S32 value);
LH_ERROR lh_ConfigGetParam(LH_OBJ hObj, LH_U32 paramId, LH_S32 *pValue);
LH_ERROR lh_ConfigUpdateAllComputedParams(LH_OBJ hObj);

/* ---- Acoustic model. ---- */
LH_ERROR lh_CreateAcMod(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *pIStream,
                        void *pIStreamInst, void *pReserved, LH_OBJ *phAcMod);
LH_ERROR lh_AcModBorrowInfo(LH_OBJ hAcMod, const LH_ACMOD_INFO **ppInfo);

/* ---- Contexts. ---- */
/* A grammar context, a gate context or an archived list context. */
LH_ERROR lh_CreateCtx(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *pIStream,
                      void *pIStreamInst, void *pReserved, LH_OBJ hAcMod,
                      LH_OBJ *phCtx);
LH_ERROR lh_CreateSem3Ctx(LH_COMPONENT hSem3, const LH_ISTREAM_INTERFACE *pIStream,
                          void *pIStreamInst, void *pReserved, LH_OBJ *phCtx);
LH_ERROR lh_CreatePluginCtx(LH_COMPONENT hAsr, const LH_PLUGIN_INTERFACE *pPlugin,
                            void *pPluginData, LH_OBJ *phCtx);
/* An empty list context: at most nMaxTranscriptions transcriptions are kept
 * per term; nInitialTerms is the room reserved at the start. */
LH_ERROR lh_CreateEmptyListCtx(LH_COMPONENT hAsr, LH_OBJ hAcMod, LH_U32 nMaxTranscriptions,
                               LH_U32 nInitialTerms, LH_OBJ *phCtx);
LH_ERROR lh_ListCtxAddTermSeq(LH_OBJ hListCtx, const LH_TERM *pTerms, size_t nTerms,
                              LH_TERMSEQ_RESULT *pResult);
LH_ERROR lh_ListCtxCommit(LH_OBJ hListCtx);

/* Host contexts: slots named "SLM#<name>" filled with guest contexts. */
LH_ERROR lh_HostCtxSetCtx(LH_OBJ hHostCtx, const LH_CHAR *szSlot, LH_OBJ hGuestCtx);
LH_ERROR lh_HostCtxClearCtx(LH_OBJ hHostCtx, const LH_CHAR *szSlot);
LH_ERROR lh_HostCtxFetchSlots(LH_OBJ hHostCtx, const LH_CHAR ***pppszSlots, size_t *pCount);
LH_ERROR lh_HostCtxReturnSlots(LH_OBJ hHostCtx, const LH_CHAR **ppszSlots);

/* Rules of grammar and gate contexts. */
LH_ERROR lh_ActivatableActivateRule(LH_OBJ hCtx, const LH_CHAR *szRule);
LH_ERROR lh_ActivatableDeactivateRule(LH_OBJ hCtx, const LH_CHAR *szRule);
LH_ERROR lh_ActivatableActivateAllRules(LH_OBJ hCtx);
LH_ERROR lh_ActivatableDeactivateAllRules(LH_OBJ hCtx);

/* Table activation: the rows of the context's tables that match the query
 * get the activation value (0 switches them off). An empty or null query
 * matches every row. */
LH_ERROR lh_TableCtxActivate(LH_OBJ hCtx, const LH_CHAR *szQuery, LH_U64 activationValue,
                             LH_TABLECTX_ACTIVATESTATUS *pStatus);

/* Writes a context in archive form; the stream is finished by the call. */
LH_ERROR lh_ArchivableArchive(LH_OBJ hObj, const LH_OSTREAM_INTERFACE *pOStream,
                              void *pOStreamInst, void *pReserved);

/* ---- Pronunciation. ---- */
LH_ERROR lh_CreateMLCLC(LH_COMPONENT hPron, const LH_ISTREAM_INTERFACE *pIStream,
                        void *pIStreamInst, void *pReserved1, void *pReserved2,
                        LH_OBJ *phClc);
/* Transcriptions of a written word; never fails for a non-empty word. */
LH_ERROR lh_TransLookUpFetch(LH_OBJ hClc, const LH_CHAR *szOrthography,
                             const LH_TRANSCRIPTION **ppTranscriptions, size_t *pCount);
LH_ERROR lh_TransLookUpReturnTranscriptions(LH_OBJ hClc,
                                            const LH_TRANSCRIPTION *pTranscriptions);

/* ---- Audio chain. ---- */
LH_ERROR lh_CreateAudioSource(LH_COMPONENT hAsr, LH_OBJ *phAudioSource);
LH_ERROR lh_CreateFx(LH_COMPONENT hAsr, LH_OBJ *phFx);
LH_ERROR lh_CreateJumpBackBuffer(LH_COMPONENT hAsr, LH_OBJ *phJb);
LH_ERROR lh_CreateGateRec(LH_COMPONENT hAsr, LH_OBJ *phGateRec);
LH_ERROR lh_CreateRec(LH_COMPONENT hAsr, LH_OBJ *phRec);
LH_ERROR lh_CreateSem3Eng(LH_COMPONENT hSem3, LH_OBJ *phSem3Eng);
LH_ERROR lh_CreateAudioTypeSamples(LH_COMPONENT hAsr, LH_U32 sampleFrequency,
                                   LH_OBJ *phAudioType);

LH_ERROR lh_AudioTypeGetFrameSize(LH_OBJ hAudioType, size_t *pFrameSize);
LH_ERROR lh_ProducerSetConsumer(LH_OBJ hProducer, LH_OBJ hConsumer);
LH_ERROR lh_ProducerReleaseConsumer(LH_OBJ hProducer);
LH_ERROR lh_ResultProducerSetResultConsumer(LH_OBJ hRec, LH_OBJ hSem3Eng);
LH_ERROR lh_ResultProducerReleaseResultConsumer(LH_OBJ hRec);

LH_ERROR lh_AudioSourceSetAudioType(LH_OBJ hAudioSource, LH_OBJ hAudioType);
LH_ERROR lh_AudioSourceStart(LH_OBJ hAudioSource);
/* Stops the source, drops the audio in the chain, disarms every gate. */
LH_ERROR lh_AudioSourceBreak(LH_OBJ hAudioSource);
/* 16-bit mono samples of the audio type; nBytes must be even. */
LH_ERROR lh_AudioSourceSupplyData(LH_OBJ hAudioSource, const void *pData, size_t nBytes);
LH_ERROR lh_AudioSourceNoMoreData(LH_OBJ hAudioSource);
/* One step of the chain: its events, whether the chain has halted and
 * whether it needs more audio before the next step can do anything. */
LH_ERROR lh_AudioSourceAdvance(LH_OBJ hAudioSource, LH_AUDIOCHAIN_EVENT_INFO *pEvent,
                               LH_BOOL *pStopped, LH_BOOL *pNeedsData);

LH_ERROR lh_FxConfigure(LH_OBJ hFx, LH_OBJ hAcMod);
LH_ERROR lh_FxGetRequestedGain(LH_OBJ hFx, LH_U16 *pGain);
LH_ERROR lh_FxGetAbnormCondition(LH_OBJ hFx, LH_FX_ABNORMCOND *pCondition);

LH_ERROR lh_RecAddCtx(LH_OBJ hRec, LH_OBJ hCtx);
LH_ERROR lh_RecRemoveCtx(LH_OBJ hRec, LH_OBJ hCtx);
LH_ERROR lh_RecCreateResult(LH_OBJ hRec, LH_OBJ *phResult);

LH_ERROR lh_GateRecCanSetCtx(LH_OBJ hGateRec, LH_OBJ hCtx, LH_BOOL *pAnswer);
LH_ERROR lh_GateRecSetCtx(LH_OBJ hGateRec, LH_OBJ hCtx);
LH_ERROR lh_GateRecClearCtx(LH_OBJ hGateRec);
LH_ERROR lh_GateRecArm(LH_OBJ hGateRec);
LH_ERROR lh_GateRecCreateResult(LH_OBJ hGateRec, LH_OBJ *phResult);
/* Drops the held result; the gate stays disarmed. */
LH_ERROR lh_GateRecRejectResult(LH_OBJ hGateRec);

LH_ERROR lh_Sem3EngAddSem3Ctx(LH_OBJ hSem3Eng, LH_OBJ hCtx, LH_S32 *pAnswer);
LH_ERROR lh_Sem3EngRemoveSem3Ctx(LH_OBJ hSem3Eng, LH_OBJ hCtx, LH_S32 *pAnswer);
LH_ERROR lh_Sem3EngCreateResult(LH_OBJ hSem3Eng, LH_OBJ *phResult, LH_S32 *pAnswer);

/* ---- Results. ---- */
LH_ERROR lh_ResultBorrowSource(LH_OBJ hResult, LH_OBJ *phSource);
LH_ERROR lh_JSONParserFetchString(LH_OBJ hResult, const LH_CHAR **pszJson);
LH_ERROR lh_JSONParserReturnString(LH_OBJ hResult, const LH_CHAR *szJson);

/* N-best results (main recogniser and gate recognisers). */
LH_ERROR lh_NBestResultIsSpeech(LH_OBJ hResult, LH_S32 *pIsSpeech);
LH_ERROR lh_NBestResultIsInGrammar(LH_OBJ hResult, LH_BOOL *pIsInGrammar);
LH_ERROR lh_NBestResultGetNbrHypotheses(LH_OBJ hResult, size_t *pCount);
LH_ERROR lh_NBestResultBorrowConfLevels(LH_OBJ hResult, const LH_U64 **ppConf, size_t *pCount);
LH_ERROR lh_NBestResultBorrowTerminalOrthographies(LH_OBJ hResult, size_t iHyp,
                                                   const LH_CHAR ***pppszWords, size_t *pCount);
/* The outermost slot groups ("tags") of a hypothesis and the number of
 * words inside each. */
LH_ERROR lh_NBestResultBorrowTerminalOrthographiesInTag(LH_OBJ hResult, size_t iHyp,
                                                        const LH_CHAR ***pppszTags,
                                                        const size_t **ppWordCounts,
                                                        size_t *pCount);
/* Words inside the iOccurrence-th (from 0) group of that name. */
LH_ERROR lh_NBestResultFetchTerminalOrthographiesInTag(LH_OBJ hResult, size_t iHyp,
                                                       const LH_CHAR *szTag, size_t iOccurrence,
                                                       const LH_CHAR ***pppszWords, size_t *pCount);
LH_ERROR lh_NBestResultReturnTerminalOrthographiesInTag(LH_OBJ hResult, const LH_CHAR **ppszWords);
/* One entry per word inside the group: its user id, {0xFFFFFFFF,0xFFFFFFFF}
 * for a word without one. */
LH_ERROR lh_NBestResultBorrowTerminalUserIDsInTag(LH_OBJ hResult, size_t iHyp,
                                                  const LH_CHAR *szTag, size_t iOccurrence,
                                                  const LH_USERID **ppIds, size_t *pCount);

/* Semantic results. Probabilities are on 0..10000. */
LH_ERROR lh_SemanticResultNodeUnfoldAll(LH_OBJ hResult, size_t nMaxAlternatives,
                                        LH_U32 minProbability, size_t *pCount);
LH_ERROR lh_SemanticResultCreateIterator(LH_OBJ hResult, LH_OBJ *phIterator);
LH_ERROR lh_SemanticResultIteratorHasNext(LH_OBJ hIterator, LH_BOOL *pHasNext);
LH_ERROR lh_SemanticResultIteratorCreateNext(LH_OBJ hIterator, LH_OBJ *phNode);
LH_ERROR lh_SemanticResultNodeGetProbability(LH_OBJ hNode, LH_U32 *pProbability,
                                             LH_BOOL *pValid);
LH_ERROR lh_SemanticResultNodeBorrowStrings(LH_OBJ hNode, const LH_CHAR *szField,
                                            const LH_CHAR ***pppszStrings, size_t *pCount);
/* Integer entries of a field: pairs of value and key. For a word with a
 * user id the value is its low half and the key its high half; a value
 * of -1 marks an entry without id. */
LH_ERROR lh_SemanticResultNodeFetchIntegerField(LH_OBJ hNode, const LH_CHAR *szField,
                                                const LH_S32 **ppValues, const LH_S32 **ppKeys,
                                                size_t *pCount);
LH_ERROR lh_SemanticResultNodeReturnIntegerField(LH_OBJ hNode, const LH_S32 *pValues,
                                                 const LH_S32 *pKeys);
LH_ERROR lh_SemanticResultFetchFieldNames(LH_OBJ hResult, const LH_CHAR ***pppszNames,
                                          size_t *pCount);
LH_ERROR lh_SemanticResultReturnFieldNames(LH_OBJ hResult, const LH_CHAR **ppszNames);

#ifdef __cplusplus
}
#endif

#endif /* LH_H */
