/*
 * Constants of the recogniser engine interface: status codes, audio chain
 * event flags, states, interface identifiers, parameter identifiers and
 * parameter values.
 */
#ifndef LH_CONSTS_H
#define LH_CONSTS_H

#include "lh_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes: every engine call returns one of these. ---- */
typedef LH_S32 LH_ERROR;
#define LH_OK 0
#define LH_E_RESOURCE 1     /* out of memory or another resource */
#define LH_E_STATE 2        /* object not in the proper state */
#define LH_E_ARG 3          /* invalid argument (null place, wrong handle, bad text) */
#define LH_E_DATA 4         /* a stream holds invalid or damaged data */
#define LH_E_VERSION 5      /* right kind of data, unsupported version */
#define LH_E_CALLBACK 6     /* a user callback (heap, stream, plug-in) failed */
#define LH_E_LIMIT 7        /* an internal limit was exceeded */
#define LH_E_NOTSUPPORTED 8 /* feature not supported */
#define LH_E_INTERNAL 9     /* internal error (decoder failure) */
#define LH_E_INCONSISTENT 10 /* objects configured inconsistently */

/* ---- Audio chain event flags (LH_AUDIOCHAIN_EVENT_INFO.eventMask). ---- */
#define LH_AUDIOCHAIN_NOEVENT 0x0u
#define LH_AUDIOCHAIN_EVENT_BOS 0x1u
#define LH_AUDIOCHAIN_EVENT_TS_FX 0x2u
#define LH_AUDIOCHAIN_EVENT_TS_REC 0x4u
#define LH_AUDIOCHAIN_EVENT_RESULT 0x8u
#define LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST 0x10u
#define LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND 0x20u
#define LH_AUDIOCHAIN_EVENT_FRAME_AVAILABLE 0x40u
#define LH_AUDIOCHAIN_EVENT_INTERNAL 0x80u
#define LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_FRAMEAVAILABLE 0x100u
#define LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_WASEMPTY 0x200u
#define LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_ISFULL 0x400u
#define LH_AUDIOCHAIN_EVENT_MAYBE_SPEECH 0x800u
#define LH_AUDIOCHAIN_EVENT_NO_SPEECH 0x1000u
#define LH_AUDIOCHAIN_EVENT_FX_TIMER 0x2000u
#define LH_AUDIOCHAIN_EVENT_END_OF_PASS 0x4000u
#define LH_AUDIOCHAIN_EVENT_STOP_AUDIOIN 0x8000u
#define LH_AUDIOCHAIN_EVENT_TIMEOUT 0x10000u
#define LH_AUDIOCHAIN_EVENT_SSE_NO_FRAME_SYNC 0x20000u
#define LH_AUDIOCHAIN_EVENT_SSE_NOT_CONVERGED 0x40000u
#define LH_AUDIOCHAIN_EVENT_SSE_CONVERGED 0x80000u
#define LH_AUDIOCHAIN_EVENT_FX_AUTORESTART 0x100000u
#define LH_AUDIOCHAIN_EVENT_SEM3RESULT 0x200000u
#define LH_AUDIOCHAIN_EVENT_GATEREC_RESULT 0x400000u
#define LH_AUDIOCHAIN_EVENT_GATEREC_RESTART 0x800000u

/* ---- Fx abnormal conditions (lh_FxGetAbnormCondition). ---- */
typedef LH_S32 LH_FX_ABNORMCOND;
#define LH_FX_ABNORMNULL 0
#define LH_FX_BADSNR 1
#define LH_FX_OVERLOAD 2
#define LH_FX_TOOQUIET 3
#define LH_FX_NOSIGNAL 4
#define LH_FX_POORMIC 5
#define LH_FX_NOLEADINGSILENCE 6

/* ---- States reported by lh_StateGetState. ---- */
/* Audio source. */
#define LH_AUDIOSOURCE_STATE_STOPPED 0x3D6A5766u
#define LH_AUDIOSOURCE_STATE_RUNNING 0x336B5943u
/* Running, after lh_AudioSourceNoMoreData: draining what is left. */
#define LH_AUDIOSOURCE_STATE_RUNNING_NOMOREDATA 0x336B596Du
/* Gate recogniser: a bit set. */
#define LH_GATEREC_STATE_HASCTX 0x1u
#define LH_GATEREC_STATE_ARMED 0x8u
#define LH_GATEREC_STATE_HASRESULT 0x20u
/* Grammar and host contexts (interfaces LH_IID_GRAMMARCTX, LH_IID_HOSTCTX). */
#define LH_GRAMMARCTX_STATE_FREE 0x356C7515u
#define LH_GRAMMARCTX_STATE_INUSE 0x356C7516u /* loaded on a recogniser */
/* Table contexts (LH_IID_TABLECTX). */
#define LH_TABLECTX_STATE_FREE 0x82F0335Fu
#define LH_TABLECTX_STATE_INUSE 0x82F03360u
/* Gate contexts (LH_IID_GATECTX). */
#define LH_GATECTX_STATE_FREE 0x3513E3D7u
#define LH_GATECTX_STATE_INUSE 0x3513E3D8u
/* Every other object: ready. */
#define LH_OBJ_STATE_READY 0x1u

/* ---- Interface identifiers (lh_ObjHasInterface). ---- */
#define LH_IID_GRAMMARCTX 0x35983BAAu   /* rules that can be (de)activated */
#define LH_IID_HOSTCTX 0x34CDFF1Du      /* grammar with slots for guests */
#define LH_IID_TABLECTX 0x749CE1A9u     /* grammar with table activation */
#define LH_IID_GATECTX 0x3561810Du      /* wake-up phrases, one rule each */
#define LH_IID_NBESTRESULT 0x13D9D4AEu  /* results of recognisers and gates */
#define LH_IID_SEMANTICRESULT 0x90A141E2u
#define LH_IID_LISTCTX 0x4C490001u
#define LH_IID_ARCHIVABLE 0x4C490002u
#define LH_IID_ACMOD 0x4C490003u
#define LH_IID_AUDIOSOURCE 0x4C490004u
#define LH_IID_FX 0x4C490005u
#define LH_IID_JUMPBACKBUFFER 0x4C490006u
#define LH_IID_GATEREC 0x4C490007u
#define LH_IID_REC 0x4C490008u
#define LH_IID_SEM3ENG 0x4C490009u
#define LH_IID_SEM3CTX 0x4C49000Au
#define LH_IID_PLUGINCTX 0x4C49000Bu
#define LH_IID_AUDIOTYPE 0x4C49000Cu
#define LH_IID_CLC 0x4C49000Du
#define LH_IID_PRODUCER 0x4C49000Eu
#define LH_IID_CONSUMER 0x4C49000Fu
#define LH_IID_SEMANTICITERATOR 0x4C490010u
#define LH_IID_SEMANTICNODE 0x4C490011u
#define LH_IID_CONFIG 0x4C490012u
#define LH_IID_ACTIVATABLE 0x4C490013u

/* ---- Parameter identifiers (lh_ConfigSetParam). ---- */
/* Audio source. */
#define LH_AUDIOSOURCE_PARAM_TIMEOUT 0x4C410001u /* ms without audio: 0 = none */
#define LH_AUDIOSOURCE_PARAM_ALLOW_CORRUPT_SIDEINFO 0x4C410002u
/* Fx. */
#define LH_FX_PARAM_START_ENABLE 0x4C460001u
#define LH_FX_PARAM_SENSITIVITY 0x4C460002u
#define LH_FX_PARAM_ABSOLUTE_THRESHOLD 0x4C460003u
#define LH_FX_PARAM_MINSPEECH 0x4C460004u
#define LH_FX_PARAM_FARTALK 0x4C460005u
#define LH_FX_PARAM_AGC 0x4C460006u
#define LH_FX_PARAM_TIMEOUT_LSILENCE 0x4C460007u /* ms of leading silence: 0 = none */
#define LH_FX_PARAM_TIMEOUT_SPEECH 0x4C460008u   /* ms of speech at most: 0 = none */
#define LH_FX_PARAM_TSILENCE 0x4C460009u         /* ms of trailing silence: 0 = never */
#define LH_FX_PARAM_FIX_WARPFACTOR 0x4C46000Au
#define LH_FX_PARAM_ADAPTATION 0x4C46000Bu
#define LH_FX_PARAM_EVENT_TIMER 0x4C46000Cu      /* ms between timer events: 0 = none */
#define LH_FX_PARAM_KNOWN_SPEAKER_CHANGES 0x4C46000Du
#define LH_FX_PARAM_ENABLEFETCHPCMAUDIO 0x4C46000Eu
#define LH_FX_PARAM_AUTOMATIC_RESTART 0x4C46000Fu
#define LH_FX_PARAM_CONTINUE_WHEN_CONSUMER_FINISHES 0x4C460010u
#define LH_FX_PARAM_INCLUDEPCMINFEATURES 0x761D1B39u
/* Jump-back buffer. */
#define LH_JB_PARAM_FLUSH_WHEN_FULL 0x4C4A0001u
#define LH_JB_PARAM_BUFFER_SIZE 0x4C4A0002u      /* ms of audio kept */
/* Gate recogniser. */
#define LH_GATEREC_PARAM_EXTRAEVENT_ENABLE 0x4C470001u
#define LH_GATEREC_PARAM_GARBAGE 0x4C470002u
#define LH_GATEREC_PARAM_FIRSTPASS_DISTAPPROX 0x4C470003u
#define LH_GATEREC_PARAM_MINIMAL_DELAY 0x4C470004u
/* Main recogniser. */
#define LH_REC_PARAM_AUTOMATIC_RESTART 0x4C520001u
#define LH_REC_PARAM_EXTRAEVENT_ENABLE 0x4C520002u
#define LH_REC_PARAM_GARBAGE 0x4C520003u
#define LH_REC_PARAM_FIRSTPASS_DISTAPPROX 0x4C520004u
#define LH_REC_PARAM_RESULTSTRATEGY 0x4C520005u
#define LH_REC_PARAM_SPEAKER_ADAPTATION 0x4C520006u
/* Contexts. */
#define LH_CTX_PARAM_ACCURACY 0x4C430001u
#define LH_CTX_PARAM_MAXNBEST 0x4C430002u
#define LH_CTX_PARAM_MAXNBEST_SECONDPASS 0x4C430003u
#define LH_CTX_PARAM_TSILENCE_FX 0x4C430004u  /* ms of trailing silence (Fx end) */
#define LH_CTX_PARAM_TSILENCE 0x4C430005u     /* ms of trailing silence (result) */
#define LH_CTX_PARAM_TANYSPEECH 0x4C430006u
#define LH_CTX_PARAM_INITBEAMWIDTH 0x4C430007u
#define LH_CTX_PARAM_DECODING_STRATEGY 0x4C430008u
#define LH_CTX_PARAM_IG_LOWCONF 0x4C430009u
#define LH_CTX_PARAM_IG_HIGHCONF 0x4C43000Au
#define LH_CTX_PARAM_GATE_TAGCONF 0x4C43000Bu
#define LH_CTX_PARAM_GATE_WORDCONF 0x4C43000Cu /* 0..10000, gate firing level */
#define LH_CTX_PARAM_TIMEOUT_SPEECH 0x4C43000Du /* ms before speech must begin */
#define LH_CTX_PARAM_INVALID 0x7FFFFFFFu
/* List contexts: the optimisation level of lh_ListCtxCommit. */
#define LH_LISTCTX_PARAM_OPTIMIZATION 0x355FFB25u

/* ---- Parameter values. ---- */
#define LH_FX_NEUTRAL_WARPFACTOR 1
#define LH_FX_MALE_WARPFACTOR 2
#define LH_FX_FEMALE_WARPFACTOR 4
#define LH_FX_CHILD_WARPFACTOR 8
#define LH_FX_AUTOSELECT_MF_WARPFACTOR 6
#define LH_FX_AUTOSELECT_MFC_WARPFACTOR 14
#define LH_FX_AUTOSELECT_WARPFACTOR 6
#define LH_FX_STANDARD_ADAPTATION 0
#define LH_FX_FAST_ADAPTATION 1
#define LH_FX_FASTACMOD5_ADAPTATION 2
#define LH_RESULTSTRATEGY_DEFAULT 0
#define LH_RESULTSTRATEGY_ALL_AT_FIRST 1
#define LH_RESULTSTRATEGY_ONLY_FIRST 2
#define LH_REC_SPEAKER_PROFILE_AUTOMATIC 0
#define LH_REC_SPEAKER_PROFILE_APPLY 1
#define LH_REC_SPEAKER_PROFILE_TRAIN 2
#define LH_REC_SPEAKER_PROFILE_DISABLE 3
#define LH_REC_SPEAKER_PROFILE_CONTINUOUS 4
#define LH_REC_EXTRAEVENT_ENABLE_FALSE 0
#define LH_REC_EXTRAEVENT_ENABLE_TRUE 1
#define LH_REC_EXTRAEVENT_ENABLE_AUTOMATIC 2
#define LH_CTX_DECODING_STRATEGY_FORWARD 0
#define LH_CTX_DECODING_STRATEGY_BACKWARD 1
#define LH_FSTCTX_WORDSCORE_MODE_WORDPENALTY 1
#define LH_FSTCTX_WORDSCORE_MODE_UNIFORM 2
#define LH_FSTCTX_WORDSCORE_MODE_SLM 3
#define LH_LISTCTX_OPTIMIZATION_NONE 0
#define LH_LISTCTX_OPTIMIZATION_FULL 3

/* ---- Answers and small enumerations. ---- */
/* lh_NBestResultIsSpeech. */
#define LH_ISSPEECH_NO 0      /* no speech found in the audio */
#define LH_ISSPEECH_YES 1
#define LH_ISSPEECH_MAYBE 2   /* too little audio to tell */
#define LH_ISSPEECH_TIMEOUT 3 /* no speech before the speech time-out */
/* Answers of lh_Sem3EngAddSem3Ctx, lh_Sem3EngRemoveSem3Ctx and
 * lh_Sem3EngCreateResult. The caller presets LH_SEM3_ANSWER_UNSET. */
#define LH_SEM3_ANSWER_OK 0
#define LH_SEM3_ANSWER_REFUSED 1
#define LH_SEM3_ANSWER_UNSET 2
/* lh_TableCtxActivate. */
typedef LH_S32 LH_TABLECTX_ACTIVATESTATUS;
#define LH_TABLECTX_ACTIVATESTATUS_OK 0
#define LH_TABLECTX_ACTIVATESTATUS_NOMATCH 1
#define LH_TABLECTX_ACTIVATESTATUS_SYNTAX_ERROR 2
#define LH_TABLECTX_ACTIVATESTATUS_INVALID_COLUMN 3
#define LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE 4
/* lh_CreateEmptyListCtx arguments in common use. */
#define LH_LISTCTX_DEFAULT_MAXTRANSCRIPTIONS 3
#define LH_LISTCTX_DEFAULT_INITIALTERMS 64

#ifdef __cplusplus
}
#endif

#endif /* LH_CONSTS_H */
