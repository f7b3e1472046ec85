// JNI natives of com.tavrin.plxa.eur.b2b.PLXA: Java arrays and ints in,
// the handwriting API called, results copied back. The layer keeps what
// the API expects to stay valid between calls. Every Java array is read
// and written within its length.
#include <jni.h>

#include <cstdint>

#include "driver/memtool.h"
#include "driver/tlibc.h"
#include "driver/tlog.h"
#include "jni/android_log.h"
#include "jni/plxa_result.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_main.h"

TLOG_SOURCE("jni/plxa_jni");

namespace {

constexpr int kLangSlots = 25;
constexpr int kRevisionCodes = 50;

int g_ptype = 0;
int g_count = 0;
PLXAMODE *g_modes = nullptr;
jintArray g_countRef = nullptr;
uint16_t *g_result = nullptr;
unsigned char *g_dict = nullptr;
unsigned char *g_uadb = nullptr;
unsigned char *g_langSlots[kLangSlots];

jsize Length(JNIEnv *env, jarray a) { return a == nullptr ? 0 : env->GetArrayLength(a); }

// Writes v into element 0; false when the array has no element 0.
bool PutInt0(JNIEnv *env, jintArray a, jint v) {
  if (Length(env, a) < 1) return false;
  env->SetIntArrayRegion(a, 0, 1, &v);
  return !env->ExceptionCheck();
}

// An owned copy of a byte array, at least minSize bytes, zero-padded.
unsigned char *CopyBytes(JNIEnv *env, jbyteArray a, jsize minSize = 1) {
  jsize len = Length(env, a);
  size_t size = static_cast<size_t>(len > minSize ? len : minSize);
  unsigned char *copy = static_cast<unsigned char *>(tavExtMalloc(size));
  if (copy == nullptr) return nullptr;
  TLIB_memset(copy, 0, size);
  if (len > 0) env->GetByteArrayRegion(a, 0, len, reinterpret_cast<jbyte *>(copy));
  if (env->ExceptionCheck()) {
    tavExtFree(copy);
    return nullptr;
  }
  return copy;
}

// An owned copy of the first n codes of a char array and a terminator.
uint16_t *CopyCodes(JNIEnv *env, jcharArray a, jsize n) {
  uint16_t *copy = static_cast<uint16_t *>(tavExtMalloc(sizeof(uint16_t) * (n + 1)));
  if (copy == nullptr) return nullptr;
  if (n > 0) env->GetCharArrayRegion(a, 0, n, reinterpret_cast<jchar *>(copy));
  if (env->ExceptionCheck()) {
    tavExtFree(copy);
    return nullptr;
  }
  copy[n] = 0;
  return copy;
}

void ForgetLangSlots() {
  for (unsigned char *&slot : g_langSlots) {
    tavExtFree(slot);
    slot = nullptr;
  }
}

// Reads element i of modes as {lang, type}; false when it is not an int
// array of at least two ints.
bool ReadMode(JNIEnv *env, jobjectArray modes, jsize i, jclass intArrayClass, PLXAMODE *mode) {
  jobject element = env->GetObjectArrayElement(modes, i);
  if (env->ExceptionCheck()) return false;
  bool ok = false;
  if (element != nullptr && env->IsInstanceOf(element, intArrayClass)) {
    jintArray ints = static_cast<jintArray>(element);
    if (env->GetArrayLength(ints) >= 2) {
      jint v[2];
      env->GetIntArrayRegion(ints, 0, 2, v);
      if (!env->ExceptionCheck()) {
        mode->lang = static_cast<uint32_t>(v[0]);
        mode->type = static_cast<uint32_t>(v[1]);
        ok = true;
      }
    }
  }
  if (element != nullptr) env->DeleteLocalRef(element);
  return ok;
}

typedef int (*UserBlobCall)(int *data, int *len);

// SaveUADB and PLXAStoreUserModel: the API gives a length (always 0 from
// the placeholders); with data null the length goes to size[0], else data
// must have exactly that length.
jint UserBlob(JNIEnv *env, UserBlobCall call, jbyteArray data, jintArray size) {
  int address = 0;
  int len = 0;
  int rc = call(&address, &len);
  if (rc != 0) return rc;
  if (data == nullptr) return PutInt0(env, size, len) ? 0 : PLXA_ERR_ARGS;
  if (Length(env, data) != len) return PLXA_ERR_ARGS;
  // The API hands no readable buffer: only an empty blob can be copied.
  return len == 0 ? 0 : PLXA_ERR_ARGS;
}

}  // namespace

extern "C" {

// Writes one log line to the Android log, as text, never as a format.
void PLXALog(const char *line) { __android_log_write(ANDROID_LOG_INFO, "PLXA", line); }

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *reserved) {
  (void)vm;
  (void)reserved;
  return JNI_VERSION_1_4;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_Create(JNIEnv *, jobject, jcharArray) {
  ForgetLangSlots();
  g_ptype = 0;
  g_count = 0;
  PLXASetParam(PLXA_PARAM_LOG_CALLBACK, reinterpret_cast<int *>(&PLXALog));
  return PLXACreate();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_Close(JNIEnv *env, jobject) {
  tavExtFree(g_modes);
  g_modes = nullptr;
  if (g_countRef != nullptr) {
    env->DeleteGlobalRef(g_countRef);
    g_countRef = nullptr;
  }
  int rc = PLXAClose();
  g_result = nullptr;
  tavExtFree(g_uadb);
  g_uadb = nullptr;
  tavExtFree(g_dict);
  g_dict = nullptr;
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetAttribute(JNIEnv *env, jobject,
                                                                      jint ptype,
                                                                      jobjectArray modes,
                                                                      jint nMode,
                                                                      jintArray cands) {
  // Everything is read and checked before the stored state changes.
  PLXAMODE *newModes = nullptr;
  if (nMode > 0) {
    if (modes == nullptr) return PLXA_ERR_NULL;
    if (env->GetArrayLength(modes) < nMode) return PLXA_ERR_ARGS;
    newModes = static_cast<PLXAMODE *>(tavExtMalloc(sizeof(PLXAMODE) * nMode));
    if (newModes == nullptr) return PLXA_ERR_NULL;
    jclass intArrayClass = env->FindClass("[I");
    if (intArrayClass == nullptr) {
      tavExtFree(newModes);
      return PLXA_ERR_MEMORY;
    }
    for (jsize i = 0; i < nMode; ++i) {
      if (!ReadMode(env, modes, i, intArrayClass, &newModes[i])) {
        env->DeleteLocalRef(intArrayClass);
        tavExtFree(newModes);
        return env->ExceptionCheck() ? PLXA_ERR_MEMORY : PLXA_ERR_ARGS;
      }
    }
    env->DeleteLocalRef(intArrayClass);
  }
  if (cands == nullptr || env->GetArrayLength(cands) < 1) {
    tavExtFree(newModes);
    return cands == nullptr ? PLXA_ERR_NULL : PLXA_ERR_ARGS;
  }
  jint count;
  env->GetIntArrayRegion(cands, 0, 1, &count);
  jintArray ref = static_cast<jintArray>(env->NewGlobalRef(cands));
  if (ref == nullptr || env->ExceptionCheck()) {
    if (ref != nullptr) env->DeleteGlobalRef(ref);
    tavExtFree(newModes);
    return PLXA_ERR_MEMORY;
  }
  g_ptype = ptype;
  tavExtFree(g_modes);
  g_modes = newModes;
  if (g_countRef != nullptr) env->DeleteGlobalRef(g_countRef);
  g_countRef = ref;
  g_count = count;
  return PLXASetAttribute(&g_ptype, g_modes, nMode, &g_count);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetWritingArea(JNIEnv *, jobject,
                                                                        jint left, jint top,
                                                                        jint right, jint bottom,
                                                                        jint sizeRate) {
  return PLXASetWritingArea(left, top, right, bottom, sizeRate);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_AddPoint(JNIEnv *, jobject, jint x,
                                                                  jint y) {
  return PLXAAddPoint(x, y);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_EndStroke(JNIEnv *, jobject) {
  return PLXAEndStroke();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_InkClear(JNIEnv *, jobject) {
  return PLXAInkClear();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_Recognize(JNIEnv *env, jobject,
                                                                   jcharArray result) {
  int rc = PLXARecognize(&g_result);
  jsize len = Length(env, result);
  if (len < 2) return PLXA_ERR_ARGS;
  jchar *out = static_cast<jchar *>(tavExtMalloc(sizeof(jchar) * len));
  if (out == nullptr) return PLXA_ERR_MEMORY;
  env->GetCharArrayRegion(result, 0, len, out);
  if (env->ExceptionCheck()) {
    tavExtFree(out);
    return PLXA_ERR_MEMORY;
  }
  if (g_count <= 0 || rc != 0 || g_result == nullptr) {
    out[0] = 0;
    out[1] = 0;
  } else {
    static_assert(sizeof(jchar) == sizeof(uint16_t));
    PLXAWriteResultStrings(reinterpret_cast<uint16_t *>(out), len, g_result, g_count);
  }
  env->SetCharArrayRegion(result, 0, len, out);
  tavExtFree(out);
  if (env->ExceptionCheck()) return PLXA_ERR_MEMORY;
  if (g_countRef != nullptr) PutInt0(env, g_countRef, g_count);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_LoadDict(JNIEnv *env, jobject,
                                                                  jbyteArray mainDict,
                                                                  jbyteArray userDict) {
  if (mainDict == nullptr) return PLXA_ERR_NULL;
  // At least the four magic bytes are always readable.
  unsigned char *copy = CopyBytes(env, mainDict, 4);
  if (copy == nullptr) return PLXA_ERR_MEMORY;
  unsigned char *user = nullptr;
  if (userDict != nullptr) {
    user = CopyBytes(env, userDict);
    if (user == nullptr) {
      tavExtFree(copy);
      return PLXA_ERR_MEMORY;
    }
  }
  tavExtFree(g_dict);
  g_dict = copy;
  TLOG_I("pMain:%p, pUser:%p\n", static_cast<const void *>(g_dict), static_cast<const void *>(user));
  // The copy's length bounds every lookup.
  int rc = KeepMainDict(g_dict, env->GetArrayLength(mainDict));
  tavExtFree(user);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_CheckWordInDict(JNIEnv *env, jobject,
                                                                         jcharArray word) {
  if (word == nullptr) return PLXA_ERR_NULL;
  jsize len = env->GetArrayLength(word);
  uint16_t *codes = CopyCodes(env, word, len);
  if (codes == nullptr) return PLXA_ERR_MEMORY;
  // The word ends at its first 0 or at the end of the array.
  int rc = PLXACheckWordInDict(codes);
  tavExtFree(codes);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_AddWordToUserDict(JNIEnv *env, jobject,
                                                                           jcharArray word) {
  if (word == nullptr) return PLXAAddWordToUserDict(nullptr);
  uint16_t *codes = CopyCodes(env, word, env->GetArrayLength(word));
  if (codes == nullptr) return PLXA_ERR_MEMORY;
  int rc = PLXAAddWordToUserDict(codes);
  tavExtFree(codes);
  return rc;
}

static jint SetCharSet(JNIEnv *env, jcharArray codes, jint n,
                       int (*call)(const uint16_t *, int)) {
  if (codes == nullptr) return PLXA_ERR_NULL;
  if (n > env->GetArrayLength(codes)) return PLXA_ERR_ARGS;
  uint16_t *copy = CopyCodes(env, codes, n > 0 ? n : 0);
  if (copy == nullptr) return PLXA_ERR_MEMORY;
  int rc = call(copy, n);
  tavExtFree(copy);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetUserCharSet(JNIEnv *env, jobject,
                                                                        jcharArray codes, jint n) {
  return SetCharSet(env, codes, n, PLXASetUserCharSet);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetUserVowelCharSet(JNIEnv *env, jobject,
                                                                             jcharArray codes,
                                                                             jint n) {
  return SetCharSet(env, codes, n, PLXASetUserVowelCharSet);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_FreeUserCharSet(JNIEnv *, jobject) {
  return PLXAFreeUserCharSet();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_FreeUserVowelCharSet(JNIEnv *, jobject) {
  return PLXAFreeUserVowelCharSet();
}

// Bytes an id reads or writes through its parameter; -1 for the ids that
// carry machine addresses and have no meaning from Java.
static int ParamBytes(jint id) {
  switch (id) {
    case PLXA_PARAM_ROTATE: return 2;
    case PLXA_PARAM_LOG_LEVEL:
    case PLXA_PARAM_UNISTROKE: return 4;
    case PLXA_PARAM_LOG_CALLBACK:
    case PLXA_PARAM_LOG_BUFFER:
    case PLXA_PARAM_LOG_BUFFER2: return -1;
    default: return 0;
  }
}

// An int-aligned owned copy of param, at least 4 bytes.
static int *CopyParam(JNIEnv *env, jbyteArray param) {
  jsize len = env->GetArrayLength(param);
  size_t words = (static_cast<size_t>(len) + 3) / 4;
  if (words == 0) words = 1;
  int *copy = static_cast<int *>(tavExtMalloc(words * sizeof(int)));
  if (copy == nullptr) return nullptr;
  TLIB_memset(copy, 0, words * sizeof(int));
  env->GetByteArrayRegion(param, 0, len, reinterpret_cast<jbyte *>(copy));
  if (env->ExceptionCheck()) {
    tavExtFree(copy);
    return nullptr;
  }
  return copy;
}

// SetParam and GetParam: the bytes go through an aligned copy; GetParam
// copies it back so that what the API wrote reaches the Java array.
static jint CallParam(JNIEnv *env, jint id, jbyteArray param, bool copyBack) {
  jsize len = Length(env, param);
  if (len <= 0) return PLXA_ERR_ARGS;
  int need = ParamBytes(id);
  if (need < 0 || len < need) return PLXA_ERR_ARGS;
  int *copy = CopyParam(env, param);
  if (copy == nullptr) return PLXA_ERR_MEMORY;
  int rc = copyBack ? PLXAGetParam(id, copy) : PLXASetParam(id, copy);
  if (copyBack) env->SetByteArrayRegion(param, 0, len, reinterpret_cast<jbyte *>(copy));
  tavExtFree(copy);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetParam(JNIEnv *env, jobject, jint id,
                                                                  jbyteArray param) {
  return CallParam(env, id, param, false);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_GetParam(JNIEnv *env, jobject, jint id,
                                                                  jbyteArray param) {
  return CallParam(env, id, param, true);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_GetInkCount(JNIEnv *env, jobject,
                                                                     jintArray count) {
  if (Length(env, count) < 1) return PLXA_ERR_ARGS;
  int n = 0;
  int rc = PLXAGetInkCount(&n);
  PutInt0(env, count, n);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_GetInkPoint(JNIEnv *env, jobject,
                                                                     jintArray x, jintArray y,
                                                                     jint index) {
  if (Length(env, x) < 1 || Length(env, y) < 1) return PLXA_ERR_ARGS;
  int px = 0;
  int py = 0;
  int rc = PLXAGetInkPoint(&px, &py, index);
  PutInt0(env, x, px);
  PutInt0(env, y, py);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SetInkBuff(JNIEnv *, jobject, jintArray,
                                                                    jint) {
  // Ink reaches the engine through AddPoint and EndStroke only.
  return PLXA_ERR_ARGS;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_GetRevision(JNIEnv *env, jobject,
                                                                     jcharArray out) {
  if (Length(env, out) < kRevisionCodes) return PLXA_ERR_ARGS;
  jchar *codes = static_cast<jchar *>(tavExtMalloc(sizeof(jchar) * kRevisionCodes));
  if (codes == nullptr) return TLOG_CODE_IN("Java_com_tavrin_plxa_eur_b2b_PLXA_GetRevision", 3);
  TLIB_memset(codes, 0, sizeof(jchar) * kRevisionCodes);
  const char *text = nullptr;
  int rc = PLXAGetRevision(&text);
  for (int i = 0; text != nullptr && i < kRevisionCodes && text[i] != '\0'; ++i)
    codes[i] = static_cast<unsigned char>(text[i]);
  env->SetCharArrayRegion(out, 0, kRevisionCodes, codes);
  tavExtFree(codes);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_LoadLangModel(JNIEnv *env, jobject,
                                                                       jbyteArray model) {
  if (model == nullptr) return PLXA_ERR_NULL;
  if (env->GetArrayLength(model) < PLXA_LANG_HEADER_SIZE) return PLXA_ERR_LANG_MODEL;
  unsigned char *copy = CopyBytes(env, model);
  if (copy == nullptr) return PLXA_ERR_MEMORY;
  int slot = 0;
  if (PLXACheckLangModel(copy, &slot) != 0) {
    tavExtFree(copy);
    return PLXA_ERR_LANG_MODEL;
  }
  if (slot < 0 || slot >= kLangSlots) {
    tavExtFree(copy);
    return PLXA_ERR_RANGE;
  }
  if (g_langSlots[slot] != nullptr) {
    // The slot is taken: the model loaded first stays.
    tavExtFree(copy);
    return 0;
  }
  g_langSlots[slot] = copy;
  return PLXALoadLangModel(copy);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SaveUADB(JNIEnv *env, jobject,
                                                                  jbyteArray data,
                                                                  jintArray size) {
  return UserBlob(env, PLXASaveUADB, data, size);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAStoreUserModel(JNIEnv *env, jobject,
                                                                            jbyteArray data,
                                                                            jintArray size) {
  return UserBlob(env, PLXAStoreUserModel, data, size);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_SaveUserDict(JNIEnv *env, jobject,
                                                                      jbyteArray store,
                                                                      jintArray size) {
  int len = 0;
  int rc = PLXASaveUserDict(nullptr, &len);
  if (store == nullptr) return PutInt0(env, size, len) ? rc : PLXA_ERR_ARGS;
  if (env->GetArrayLength(store) != len) return PLXA_ERR_ARGS;
  unsigned char *copy = CopyBytes(env, store);
  if (copy == nullptr) return PLXA_ERR_MEMORY;
  rc = PLXASaveUserDict(copy, &len);
  if (len > 0 && len <= env->GetArrayLength(store))
    env->SetByteArrayRegion(store, 0, len, reinterpret_cast<jbyte *>(copy));
  tavExtFree(copy);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_LoadUADB(JNIEnv *env, jobject,
                                                                  jbyteArray db) {
  tavExtFree(g_uadb);
  g_uadb = nullptr;
  if (db == nullptr) return PLXALoadUADB(nullptr);
  g_uadb = CopyBytes(env, db);
  if (g_uadb == nullptr) return PLXA_ERR_MEMORY;
  return PLXALoadUADB(g_uadb);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_ClearUAInfo(JNIEnv *, jobject) {
  return PLXAClearUAInfo();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_ConfirmCand(JNIEnv *, jobject,
                                                                     jint candIndex) {
  return PLXAConfirmCand(candIndex);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAClearUserModel(JNIEnv *, jobject) {
  return PLXAClearUserModel();
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAUnregisterUserModel(JNIEnv *, jobject,
                                                                                 jint id) {
  return PLXAUnregisterUserModel(static_cast<uint16_t>(id));
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXARegisterUserModel(JNIEnv *, jobject,
                                                                               jint code) {
  uint16_t copy = static_cast<uint16_t>(code);
  return PLXARegisterUserModel(&copy);
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXALoadUserModel(JNIEnv *, jobject,
                                                                           jbyteArray, jint n) {
  PLXALoadUserModel(nullptr, n);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAGetUserModelSize(JNIEnv *env, jobject,
                                                                              jintArray out) {
  if (Length(env, out) < 1) return PLXA_ERR_ARGS;
  uint16_t size = 0;
  int rc = PLXAGetUserModelSize(&size);
  PutInt0(env, out, size);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAGetUserModelInkPointSize(
    JNIEnv *env, jobject, jint id, jintArray out) {
  if (Length(env, out) < 1) return PLXA_ERR_ARGS;
  int size = 0;
  int rc = PLXAGetUserModelInkPointSize(id, &size);
  PutInt0(env, out, size);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_tavrin_plxa_eur_b2b_PLXA_PLXAGetUserModelInkBuff(
    JNIEnv *env, jobject, jint count, jint id, jcharArray n, jintArray points) {
  if (count < 0 || Length(env, n) < 1 || Length(env, points) < count) return PLXA_ERR_ARGS;
  size_t codes = static_cast<size_t>(count > 0 ? count : 1);
  uint16_t *buff = static_cast<uint16_t *>(tavExtMalloc(sizeof(uint16_t) * codes));
  jint *ints = static_cast<jint *>(tavExtMalloc(sizeof(jint) * codes));
  if (buff == nullptr || ints == nullptr) {
    tavExtFree(buff);
    tavExtFree(ints);
    return PLXA_ERR_MEMORY;
  }
  TLIB_memset(buff, 0, sizeof(uint16_t) * codes);
  int nPoints = 0;
  PLXAGetUserModelInkBuff(id, &nPoints, buff);
  jchar first = static_cast<jchar>(nPoints);
  env->SetCharArrayRegion(n, 0, 1, &first);
  for (jint i = 0; i < count; ++i) ints[i] = buff[i];
  if (count > 0) env->SetIntArrayRegion(points, 0, count, ints);
  tavExtFree(buff);
  tavExtFree(ints);
  return 0;
}

}  // extern "C"
