package com.tavrin.plxa.eur.b2b;

/** The handwriting recogniser's natives; one engine per process. */
public class PLXA {
    static {
        System.loadLibrary("plxa");
    }

    public native int Create(char[] a);
    public native int Close();
    public native int SetAttribute(int ptype, Object[] modes, int nMode, int[] cands);
    public native int SetWritingArea(int left, int top, int right, int bottom, int sizeRate);
    public native int AddPoint(int x, int y);
    public native int EndStroke();
    public native int InkClear();
    public native int Recognize(char[] result);
    public native int LoadDict(byte[] main, byte[] user);
    public native int CheckWordInDict(char[] word);
    public native int AddWordToUserDict(char[] word);
    public native int SetUserCharSet(char[] codes, int n);
    public native int SetUserVowelCharSet(char[] codes, int n);
    public native int FreeUserCharSet();
    public native int FreeUserVowelCharSet();
    public native int SetParam(int id, byte[] param);
    public native int GetParam(int id, byte[] param);
    public native int GetInkCount(int[] count);
    public native int GetInkPoint(int[] x, int[] y, int index);
    public native int SetInkBuff(int[] points, int nPoints);
    public native int GetRevision(char[] out);
    public native int LoadLangModel(byte[] model);
    public native int SaveUADB(byte[] data, int[] size);
    public native int SaveUserDict(byte[] store, int[] size);
    public native int LoadUADB(byte[] db);
    public native int ClearUAInfo();
    public native int ConfirmCand(int candIndex);
    public native int PLXAClearUserModel();
    public native int PLXAUnregisterUserModel(int id);
    public native int PLXARegisterUserModel(int code);
    public native int PLXALoadUserModel(byte[] model, int n);
    public native int PLXAStoreUserModel(byte[] data, int[] size);
    public native int PLXAGetUserModelSize(int[] out);
    public native int PLXAGetUserModelInkPointSize(int id, int[] out);
    public native int PLXAGetUserModelInkBuff(int count, int id, char[] n, int[] points);
}
