/* First cut: every call is present and answers LH_E_NOTSUPPORTED. */
#include "lh.h"

extern "C" {

// Gives the C entry points below bodies that do no engine work. Two functions build a null handle
// and two test for one, working on the handle value alone; the others discard their arguments and
// return one fixed code. No state is kept, so the order of calls makes no difference, and no
// output parameter is written. objects.cpp defines some of the same C symbols, so the two cannot
// both be linked as object files into one binary.
LH_COMPONENT lh_GetNullComponent(void) { LH_COMPONENT h = {nullptr, 0}; return h; }
LH_OBJ lh_GetNullObj(void) { LH_OBJ h = {nullptr, 0}; return h; }
// Only the pointer decides here. A handle of {nullptr, 5} counts as null, whereas the version in
// objects.cpp also wants tag 0 and answers LH_FALSE for it.
LH_BOOL lh_ComponentIsNull(LH_COMPONENT h) { return h.pComponent == nullptr ? LH_TRUE : LH_FALSE; }
// The tag is ignored here too, so {p, 0} with a non-null p is reported as not null. The handle is
// passed by value and p is never followed, so a closed object's handle can be tested.
LH_BOOL lh_ObjIsNull(LH_OBJ h) { return h.pObj == nullptr ? LH_TRUE : LH_FALSE; }

// The casts to void keep the parameter names without unused-parameter warnings, a pattern that
// runs through the calls below. *phBase stays as the caller left it, while objects.cpp sets it to
// the null handle before its checks. A caller that looks at the handle instead of the return code
// must therefore start it from lh_GetNullComponent().
LH_ERROR lh_InitBase(const LH_HEAP_INTERFACE *pHeapInterface, void *pHeapInst, void *pInitData, void *pReserved, LH_COMPONENT *phBase) { (void)pHeapInterface; (void)pHeapInst; (void)pInitData; (void)pReserved; (void)phBase; return LH_E_NOTSUPPORTED; }
// The parent handle is not looked at, so a null hBase gives LH_E_NOTSUPPORTED here and LH_E_ARG in
// objects.cpp. Callers should compare with LH_OK and not with one particular error.
LH_ERROR lh_InitAsr(LH_COMPONENT hBase, const LH_HEAP_INTERFACE *pHeapInterface, void *pHeapInst, LH_COMPONENT *phAsr) { (void)hBase; (void)pHeapInterface; (void)pHeapInst; (void)phAsr; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_InitSem3(LH_COMPONENT hAsr, const LH_HEAP_INTERFACE *pHeapInterface, void *pHeapInst, LH_COMPONENT *phSem3) { (void)hAsr; (void)pHeapInterface; (void)pHeapInst; (void)phSem3; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_InitPron(LH_COMPONENT hBase, const LH_HEAP_INTERFACE *pHeapInterface, void *pHeapInst, LH_COMPONENT *phPron) { (void)hBase; (void)pHeapInterface; (void)pHeapInst; (void)phPron; return LH_E_NOTSUPPORTED; }
// The handle is not reset on this path: {p, 7} is still {p, 7} afterwards. Cleanup code that
// repeats until the handle is null would never finish.
LH_ERROR lh_ComponentTerminate(LH_COMPONENT *phComponent) { (void)phComponent; return LH_E_NOTSUPPORTED; }
// As with a component, *phObj keeps its value, and even a null phObj gets the same code, because
// the pointer is never followed.
LH_ERROR lh_ObjClose(LH_OBJ *phObj) { (void)phObj; return LH_E_NOTSUPPORTED; }
// Lack of support is told by the return code and not by LH_FALSE. *pAnswer holds whatever it held
// before, so it means nothing unless the call returned LH_OK.
LH_ERROR lh_ObjHasInterface(LH_OBJ hObj, LH_U32 interfaceId, LH_BOOL *pAnswer) { (void)hObj; (void)interfaceId; (void)pAnswer; return LH_E_NOTSUPPORTED; }
// The pointer is not stored anywhere, so whatever it refers to stays wholly the caller's to
// release.
LH_ERROR lh_ObjSetUserData(LH_OBJ hObj, void *pUserData) { (void)hObj; (void)pUserData; return LH_E_NOTSUPPORTED; }
// Does not hand back what lh_ObjSetUserData was given, nor a null: *ppUserData is untouched and
// must not be followed after this return.
LH_ERROR lh_ObjGetUserData(LH_OBJ hObj, void **ppUserData) { (void)hObj; (void)ppUserData; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_StateGetState(LH_OBJ hObj, LH_U64 *pState) { (void)hObj; (void)pState; return LH_E_NOTSUPPORTED; }
// No range or id check comes first, so a value of -1 and a value of 1 get the same answer.
// objects.cpp tells them apart, with LH_E_ARG for the negative one.
LH_ERROR lh_ConfigSetParam(LH_OBJ hObj, LH_U32 paramId, LH_S32 value) { (void)hObj; (void)paramId; (void)value; return LH_E_NOTSUPPORTED; }
// *pValue is not set to 0, unlike in objects.cpp, where a parameter without a value reads as 0
// together with LH_OK.
LH_ERROR lh_ConfigGetParam(LH_OBJ hObj, LH_U32 paramId, LH_S32 *pValue) { (void)hObj; (void)paramId; (void)pValue; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ConfigUpdateAllComputedParams(LH_OBJ hObj) { (void)hObj; return LH_E_NOTSUPPORTED; }
// None of the stream's callbacks is called, so nothing is read and the stream instance stays at
// the position and in the state the caller gave it.
LH_ERROR lh_CreateAcMod(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *pIStream, void *pIStreamInst, void *pReserved, LH_OBJ *phAcMod) { (void)hAsr; (void)pIStream; (void)pIStreamInst; (void)pReserved; (void)phAcMod; return LH_E_NOTSUPPORTED; }
// *ppInfo is left alone, so a caller that declared the pointer without a value must check the
// return code before following it.
LH_ERROR lh_AcModBorrowInfo(LH_OBJ hAcMod, const LH_ACMOD_INFO **ppInfo) { (void)hAcMod; (void)ppInfo; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateCtx(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *pIStream, void *pIStreamInst, void *pReserved, LH_OBJ hAcMod, LH_OBJ *phCtx) { (void)hAsr; (void)pIStream; (void)pIStreamInst; (void)pReserved; (void)hAcMod; (void)phCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateSem3Ctx(LH_COMPONENT hSem3, const LH_ISTREAM_INTERFACE *pIStream, void *pIStreamInst, void *pReserved, LH_OBJ *phCtx) { (void)hSem3; (void)pIStream; (void)pIStreamInst; (void)pReserved; (void)phCtx; return LH_E_NOTSUPPORTED; }
// Neither the plugin table nor pPluginData is kept, so no callback can arrive later and both may
// be released as soon as the call returns.
LH_ERROR lh_CreatePluginCtx(LH_COMPONENT hAsr, const LH_PLUGIN_INTERFACE *pPlugin, void *pPluginData, LH_OBJ *phCtx) { (void)hAsr; (void)pPlugin; (void)pPluginData; (void)phCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateEmptyListCtx(LH_COMPONENT hAsr, LH_OBJ hAcMod, LH_U32 nMaxTranscriptions, LH_U32 nInitialTerms, LH_OBJ *phCtx) { (void)hAsr; (void)hAcMod; (void)nMaxTranscriptions; (void)nInitialTerms; (void)phCtx; return LH_E_NOTSUPPORTED; }
// The nTerms entries at pTerms are neither read nor copied, and *pResult is not filled in. A count
// of 0 is treated no differently from any other.
LH_ERROR lh_ListCtxAddTermSeq(LH_OBJ hListCtx, const LH_TERM *pTerms, size_t nTerms, LH_TERMSEQ_RESULT *pResult) { (void)hListCtx; (void)pTerms; (void)nTerms; (void)pResult; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ListCtxCommit(LH_OBJ hListCtx) { (void)hListCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_HostCtxSetCtx(LH_OBJ hHostCtx, const LH_CHAR *szSlot, LH_OBJ hGuestCtx) { (void)hHostCtx; (void)szSlot; (void)hGuestCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_HostCtxClearCtx(LH_OBJ hHostCtx, const LH_CHAR *szSlot) { (void)hHostCtx; (void)szSlot; return LH_E_NOTSUPPORTED; }
// pppszSlots is the address of the caller's own array pointer. Since neither it nor *pCount is
// written, there is no array to pass on to lh_HostCtxReturnSlots, and a loop up to *pCount would
// run on the caller's old value.
LH_ERROR lh_HostCtxFetchSlots(LH_OBJ hHostCtx, const LH_CHAR ***pppszSlots, size_t *pCount) { (void)hHostCtx; (void)pppszSlots; (void)pCount; return LH_E_NOTSUPPORTED; }
// Frees nothing and does not look at the pointer, so calling it after a failed fetch has no
// effect.
LH_ERROR lh_HostCtxReturnSlots(LH_OBJ hHostCtx, const LH_CHAR **ppszSlots) { (void)hHostCtx; (void)ppszSlots; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ActivatableActivateRule(LH_OBJ hCtx, const LH_CHAR *szRule) { (void)hCtx; (void)szRule; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ActivatableDeactivateRule(LH_OBJ hCtx, const LH_CHAR *szRule) { (void)hCtx; (void)szRule; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ActivatableActivateAllRules(LH_OBJ hCtx) { (void)hCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ActivatableDeactivateAllRules(LH_OBJ hCtx) { (void)hCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_TableCtxActivate(LH_OBJ hCtx, const LH_CHAR *szQuery, LH_U64 activationValue, LH_TABLECTX_ACTIVATESTATUS *pStatus) { (void)hCtx; (void)szQuery; (void)activationValue; (void)pStatus; return LH_E_NOTSUPPORTED; }
// No byte reaches the output stream, so a target that the caller opened beforehand stays as it was
// and should not be taken for an archive.
LH_ERROR lh_ArchivableArchive(LH_OBJ hObj, const LH_OSTREAM_INTERFACE *pOStream, void *pOStreamInst, void *pReserved) { (void)hObj; (void)pOStream; (void)pOStreamInst; (void)pReserved; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateMLCLC(LH_COMPONENT hPron, const LH_ISTREAM_INTERFACE *pIStream, void *pIStreamInst, void *pReserved1, void *pReserved2, LH_OBJ *phClc) { (void)hPron; (void)pIStream; (void)pIStreamInst; (void)pReserved1; (void)pReserved2; (void)phClc; return LH_E_NOTSUPPORTED; }
// With both outputs unwritten, this differs from a lookup that succeeds with no match: there is no
// count of 0 to read, only the error.
LH_ERROR lh_TransLookUpFetch(LH_OBJ hClc, const LH_CHAR *szOrthography, const LH_TRANSCRIPTION **ppTranscriptions, size_t *pCount) { (void)hClc; (void)szOrthography; (void)ppTranscriptions; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_TransLookUpReturnTranscriptions(LH_OBJ hClc, const LH_TRANSCRIPTION *pTranscriptions) { (void)hClc; (void)pTranscriptions; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateAudioSource(LH_COMPONENT hAsr, LH_OBJ *phAudioSource) { (void)hAsr; (void)phAudioSource; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateFx(LH_COMPONENT hAsr, LH_OBJ *phFx) { (void)hAsr; (void)phFx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateJumpBackBuffer(LH_COMPONENT hAsr, LH_OBJ *phJb) { (void)hAsr; (void)phJb; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateGateRec(LH_COMPONENT hAsr, LH_OBJ *phGateRec) { (void)hAsr; (void)phGateRec; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateRec(LH_COMPONENT hAsr, LH_OBJ *phRec) { (void)hAsr; (void)phRec; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateSem3Eng(LH_COMPONENT hSem3, LH_OBJ *phSem3Eng) { (void)hSem3; (void)phSem3Eng; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_CreateAudioTypeSamples(LH_COMPONENT hAsr, LH_U32 sampleFrequency, LH_OBJ *phAudioType) { (void)hAsr; (void)sampleFrequency; (void)phAudioType; return LH_E_NOTSUPPORTED; }
// *pFrameSize is not set, so a buffer must not be sized from it, nor a byte count divided by it,
// until the return code has been checked.
LH_ERROR lh_AudioTypeGetFrameSize(LH_OBJ hAudioType, size_t *pFrameSize) { (void)hAudioType; (void)pFrameSize; return LH_E_NOTSUPPORTED; }
// No link between the two handles is recorded, so there is nothing for lh_ProducerReleaseConsumer
// to undo and the objects can be closed in either order.
LH_ERROR lh_ProducerSetConsumer(LH_OBJ hProducer, LH_OBJ hConsumer) { (void)hProducer; (void)hConsumer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ProducerReleaseConsumer(LH_OBJ hProducer) { (void)hProducer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ResultProducerSetResultConsumer(LH_OBJ hRec, LH_OBJ hSem3Eng) { (void)hRec; (void)hSem3Eng; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ResultProducerReleaseResultConsumer(LH_OBJ hRec) { (void)hRec; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_AudioSourceSetAudioType(LH_OBJ hAudioSource, LH_OBJ hAudioType) { (void)hAudioSource; (void)hAudioType; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_AudioSourceStart(LH_OBJ hAudioSource) { (void)hAudioSource; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_AudioSourceBreak(LH_OBJ hAudioSource) { (void)hAudioSource; return LH_E_NOTSUPPORTED; }
// None of the nBytes is consumed and pData is not retained. The caller may reuse the buffer at
// once, but the audio in it has gone nowhere.
LH_ERROR lh_AudioSourceSupplyData(LH_OBJ hAudioSource, const void *pData, size_t nBytes) { (void)hAudioSource; (void)pData; (void)nBytes; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_AudioSourceNoMoreData(LH_OBJ hAudioSource) { (void)hAudioSource; return LH_E_NOTSUPPORTED; }
// A loop that pumps audio until *pStopped becomes true has to leave on the return code as well:
// neither flag is written here, so a pStopped that starts as LH_FALSE stays so for ever.
LH_ERROR lh_AudioSourceAdvance(LH_OBJ hAudioSource, LH_AUDIOCHAIN_EVENT_INFO *pEvent, LH_BOOL *pStopped, LH_BOOL *pNeedsData) { (void)hAudioSource; (void)pEvent; (void)pStopped; (void)pNeedsData; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_FxConfigure(LH_OBJ hFx, LH_OBJ hAcMod) { (void)hFx; (void)hAcMod; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_FxGetRequestedGain(LH_OBJ hFx, LH_U16 *pGain) { (void)hFx; (void)pGain; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_FxGetAbnormCondition(LH_OBJ hFx, LH_FX_ABNORMCOND *pCondition) { (void)hFx; (void)pCondition; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_RecAddCtx(LH_OBJ hRec, LH_OBJ hCtx) { (void)hRec; (void)hCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_RecRemoveCtx(LH_OBJ hRec, LH_OBJ hCtx) { (void)hRec; (void)hCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_RecCreateResult(LH_OBJ hRec, LH_OBJ *phResult) { (void)hRec; (void)phResult; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecCanSetCtx(LH_OBJ hGateRec, LH_OBJ hCtx, LH_BOOL *pAnswer) { (void)hGateRec; (void)hCtx; (void)pAnswer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecSetCtx(LH_OBJ hGateRec, LH_OBJ hCtx) { (void)hGateRec; (void)hCtx; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecClearCtx(LH_OBJ hGateRec) { (void)hGateRec; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecArm(LH_OBJ hGateRec) { (void)hGateRec; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecCreateResult(LH_OBJ hGateRec, LH_OBJ *phResult) { (void)hGateRec; (void)phResult; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_GateRecRejectResult(LH_OBJ hGateRec) { (void)hGateRec; return LH_E_NOTSUPPORTED; }
// Two answers are possible, the return code and *pAnswer. Only the first is given here, so
// *pAnswer has to be ignored unless the call returned LH_OK.
LH_ERROR lh_Sem3EngAddSem3Ctx(LH_OBJ hSem3Eng, LH_OBJ hCtx, LH_S32 *pAnswer) { (void)hSem3Eng; (void)hCtx; (void)pAnswer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_Sem3EngRemoveSem3Ctx(LH_OBJ hSem3Eng, LH_OBJ hCtx, LH_S32 *pAnswer) { (void)hSem3Eng; (void)hCtx; (void)pAnswer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_Sem3EngCreateResult(LH_OBJ hSem3Eng, LH_OBJ *phResult, LH_S32 *pAnswer) { (void)hSem3Eng; (void)phResult; (void)pAnswer; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_ResultBorrowSource(LH_OBJ hResult, LH_OBJ *phSource) { (void)hResult; (void)phSource; return LH_E_NOTSUPPORTED; }
// *pszJson is not even set to null, so the pointer must not be printed, parsed or given to
// lh_JSONParserReturnString after this return.
LH_ERROR lh_JSONParserFetchString(LH_OBJ hResult, const LH_CHAR **pszJson) { (void)hResult; (void)pszJson; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_JSONParserReturnString(LH_OBJ hResult, const LH_CHAR *szJson) { (void)hResult; (void)szJson; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultIsSpeech(LH_OBJ hResult, LH_S32 *pIsSpeech) { (void)hResult; (void)pIsSpeech; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultIsInGrammar(LH_OBJ hResult, LH_BOOL *pIsInGrammar) { (void)hResult; (void)pIsInGrammar; return LH_E_NOTSUPPORTED; }
// Later calls take a hypothesis index, iHyp, so a loop bounded by *pCount should start only after
// LH_OK; here the count is whatever the caller put there.
LH_ERROR lh_NBestResultGetNbrHypotheses(LH_OBJ hResult, size_t *pCount) { (void)hResult; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultBorrowConfLevels(LH_OBJ hResult, const LH_U64 **ppConf, size_t *pCount) { (void)hResult; (void)ppConf; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultBorrowTerminalOrthographies(LH_OBJ hResult, size_t iHyp, const LH_CHAR ***pppszWords, size_t *pCount) { (void)hResult; (void)iHyp; (void)pppszWords; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultBorrowTerminalOrthographiesInTag(LH_OBJ hResult, size_t iHyp, const LH_CHAR ***pppszTags, const size_t **ppWordCounts, size_t *pCount) { (void)hResult; (void)iHyp; (void)pppszTags; (void)ppWordCounts; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultFetchTerminalOrthographiesInTag(LH_OBJ hResult, size_t iHyp, const LH_CHAR *szTag, size_t iOccurrence, const LH_CHAR ***pppszWords, size_t *pCount) { (void)hResult; (void)iHyp; (void)szTag; (void)iOccurrence; (void)pppszWords; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultReturnTerminalOrthographiesInTag(LH_OBJ hResult, const LH_CHAR **ppszWords) { (void)hResult; (void)ppszWords; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_NBestResultBorrowTerminalUserIDsInTag(LH_OBJ hResult, size_t iHyp, const LH_CHAR *szTag, size_t iOccurrence, const LH_USERID **ppIds, size_t *pCount) { (void)hResult; (void)iHyp; (void)szTag; (void)iOccurrence; (void)ppIds; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultNodeUnfoldAll(LH_OBJ hResult, size_t nMaxAlternatives, LH_U32 minProbability, size_t *pCount) { (void)hResult; (void)nMaxAlternatives; (void)minProbability; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultCreateIterator(LH_OBJ hResult, LH_OBJ *phIterator) { (void)hResult; (void)phIterator; return LH_E_NOTSUPPORTED; }
// *pHasNext is not cleared, so a loop that tests the flag alone and set it to LH_TRUE beforehand
// would go round without end.
LH_ERROR lh_SemanticResultIteratorHasNext(LH_OBJ hIterator, LH_BOOL *pHasNext) { (void)hIterator; (void)pHasNext; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultIteratorCreateNext(LH_OBJ hIterator, LH_OBJ *phNode) { (void)hIterator; (void)phNode; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultNodeGetProbability(LH_OBJ hNode, LH_U32 *pProbability, LH_BOOL *pValid) { (void)hNode; (void)pProbability; (void)pValid; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultNodeBorrowStrings(LH_OBJ hNode, const LH_CHAR *szField, const LH_CHAR ***pppszStrings, size_t *pCount) { (void)hNode; (void)szField; (void)pppszStrings; (void)pCount; return LH_E_NOTSUPPORTED; }
// One count would serve both arrays, but none of the three outputs is written, so neither array
// may be indexed after this return.
LH_ERROR lh_SemanticResultNodeFetchIntegerField(LH_OBJ hNode, const LH_CHAR *szField, const LH_S32 **ppValues, const LH_S32 **ppKeys, size_t *pCount) { (void)hNode; (void)szField; (void)ppValues; (void)ppKeys; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultNodeReturnIntegerField(LH_OBJ hNode, const LH_S32 *pValues, const LH_S32 *pKeys) { (void)hNode; (void)pValues; (void)pKeys; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultFetchFieldNames(LH_OBJ hResult, const LH_CHAR ***pppszNames, size_t *pCount) { (void)hResult; (void)pppszNames; (void)pCount; return LH_E_NOTSUPPORTED; }
LH_ERROR lh_SemanticResultReturnFieldNames(LH_OBJ hResult, const LH_CHAR **ppszNames) { (void)hResult; (void)ppszNames; return LH_E_NOTSUPPORTED; }

}  // extern "C"
