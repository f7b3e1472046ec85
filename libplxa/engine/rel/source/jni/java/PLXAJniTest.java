import com.tavrin.plxa.eur.b2b.PLXA;

/**
 * Drives every native of PLXA from a real JVM and checks each return
 * value and what the native copies back. Exits 1 on the first failure.
 */
public class PLXAJniTest {
    static final int NO_RESULT = 0x10000001;
    static int checks = 0;

    static void expect(String what, long expected, long actual) {
        checks++;
        if (expected != actual) {
            System.out.println("FAIL " + what + ": expected " + expected + ", got " + actual);
            System.exit(1);
        }
    }

    static byte[] le32(int v) {
        return new byte[] {(byte) v, (byte) (v >> 8), (byte) (v >> 16), (byte) (v >> 24)};
    }

    static byte[] langModel(String magic, int slot, int length) {
        byte[] m = new byte[length];
        for (int i = 0; i < 4; i++) m[i] = (byte) magic.charAt(i);
        m[22] = (byte) slot;
        m[23] = (byte) (slot >> 8);
        return m;
    }

    static void writeOneStroke(PLXA p) {
        expect("AddPoint", 0, p.AddPoint(10, 10));
        expect("AddPoint", 0, p.AddPoint(20, 30));
        expect("AddPoint", 0, p.AddPoint(30, 50));
        expect("EndStroke", 0, p.EndStroke());
    }

    static void writeVertical(PLXA p) {
        for (int y = 40; y <= 360; y += 10) expect("AddPoint vertical", 0, p.AddPoint(200, y));
        expect("EndStroke vertical", 0, p.EndStroke());
    }

    public static void main(String[] args) {
        PLXA p = new PLXA();
        expect("Create", 0, p.Create(new char[1]));
        expect("Create again", 0, p.Create(null));
        expect("SetParam log level", 0, p.SetParam(8, le32(3)));

        // Revision: 50 codes, the text then zeros.
        char[] rev = new char[60];
        java.util.Arrays.fill(rev, 'x');
        expect("GetRevision", 0, p.GetRevision(rev));
        String text = "PLXA ver3.31.2058";
        for (int i = 0; i < 50; i++)
            expect("revision code " + i, i < text.length() ? text.charAt(i) : 0, rev[i]);
        expect("revision past 50 untouched", 'x', rev[50]);
        expect("GetRevision short array", 6, p.GetRevision(new char[49]));

        expect("SetWritingArea", 0, p.SetWritingArea(0, 0, 400, 400, 40));
        expect("SetWritingArea rate 100", 4, p.SetWritingArea(0, 0, 400, 400, 100));

        // Attributes: every way of pointing past a Java array is refused.
        int[] cands = {5};
        Object[] latinDigits = {new int[] {0, 0xC}, new int[] {130, 0}};
        expect("SetAttribute", 0, p.SetAttribute(0, latinDigits, 2, cands));
        expect("SetAttribute nMode past array", 6, p.SetAttribute(0, latinDigits, 3, cands));
        expect("SetAttribute short element", 6,
               p.SetAttribute(0, new Object[] {new int[] {0}}, 1, cands));
        expect("SetAttribute null element", 6, p.SetAttribute(0, new Object[] {null}, 1, cands));
        expect("SetAttribute element not int[]", 6,
               p.SetAttribute(0, new Object[] {"text"}, 1, cands));
        expect("SetAttribute null modes", 2, p.SetAttribute(0, null, 1, cands));
        expect("SetAttribute empty count array", 6, p.SetAttribute(0, latinDigits, 2, new int[0]));
        expect("SetAttribute nMode 0", 6, p.SetAttribute(0, latinDigits, 0, cands));
        expect("SetAttribute again", 0, p.SetAttribute(0, latinDigits, 2, cands));

        // Ink.
        writeOneStroke(p);
        expect("AddPoint negative", 4, p.AddPoint(-1, 3));
        expect("AddPoint beyond 16 bits", 4, p.AddPoint(65535, 0));
        int[] count = {-7};
        expect("GetInkCount", 0, p.GetInkCount(count));
        expect("ink count", 4, count[0]);
        expect("GetInkCount empty array", 6, p.GetInkCount(new int[0]));
        int[] x = {-7}, y = {-7};
        expect("GetInkPoint", 0, p.GetInkPoint(x, y, 1));
        expect("point x", 20, x[0]);
        expect("point y", 30, y[0]);
        expect("GetInkPoint stroke end", 0, p.GetInkPoint(x, y, 3));
        expect("stroke end x", -1, x[0]);
        expect("stroke end y", 0, y[0]);
        expect("GetInkPoint past the ink", 4, p.GetInkPoint(x, y, 4));
        expect("refused index x", 0, x[0]);
        expect("refused index y", 0, y[0]);
        expect("SetInkBuff", 6, p.SetInkBuff(new int[] {1, 2}, 1));

        // Character recognition: a straight stem written with digits asked
        // for comes back as the digit one; each candidate is one character
        // and its terminator, with one more 0 after the last.
        Object[] digits = {new int[] {130, 0}};
        expect("SetAttribute digits", 0, p.SetAttribute(0, digits, 1, cands));
        expect("InkClear before writing", 0, p.InkClear());
        writeVertical(p);
        char[] result = new char[20];
        java.util.Arrays.fill(result, 'z');
        expect("Recognize", 0, p.Recognize(result));
        expect("first candidate", '1', result[0]);
        int delivered = cands[0];
        if (delivered < 1 || delivered > 5) expect("delivered count in 1..5", 1, delivered);
        for (int i = 0; i < delivered; i++) {
            if (result[2 * i] == 0) expect("candidate " + i + " present", 1, 0);
            expect("terminator " + i, 0, result[2 * i + 1]);
        }
        expect("closing zero", 0, result[2 * delivered]);
        expect("past the list untouched", 'z', result[2 * delivered + 1]);
        char[] two = {'z', 'z'};
        cands[0] = 5;
        expect("SetAttribute again", 0, p.SetAttribute(0, latinDigits, 2, cands));
        expect("Recognize into two chars", 0, p.Recognize(two));
        expect("two chars [0]", 0, two[0]);
        expect("two chars [1]", 0, two[1]);
        expect("Recognize into one char", 6, p.Recognize(new char[1]));
        expect("Recognize into null", 6, p.Recognize(null));

        // Sentence: the stem alone is a word of one letter; each string is
        // one reading of the word and its terminator.
        int[] sentenceCands = {3};
        expect("SetAttribute sentence", 0,
               p.SetAttribute(1, new Object[] {new int[] {0, 0xC}}, 1, sentenceCands));
        java.util.Arrays.fill(result, 'z');
        expect("Recognize sentence", 0, p.Recognize(result));
        if (sentenceCands[0] < 1 || sentenceCands[0] > 3) expect("sentence count in 1..3", 1, sentenceCands[0]);
        if (result[0] != 'l' && result[0] != 'I') expect("sentence letter l or I", 'l', result[0]);
        expect("sentence terminator", 0, result[1]);

        // A second stroke, a ring to the right: a word of two letters.
        for (int k = 0; k <= 24; k++) {
            double a = -Math.PI / 2 - 2 * Math.PI * k / 24;
            expect("AddPoint ring", 0,
                   p.AddPoint(300 + (int) (50 * Math.cos(a)), 300 + (int) (50 * Math.sin(a))));
        }
        expect("EndStroke ring", 0, p.EndStroke());
        sentenceCands[0] = 3;
        expect("SetAttribute small letters", 0,
               p.SetAttribute(1, new Object[] {new int[] {0, 0x8}}, 1, sentenceCands));
        java.util.Arrays.fill(result, 'z');
        expect("Recognize word", 0, p.Recognize(result));
        if (result[0] != 'l' && result[0] != 'i') expect("word first letter l or i", 'l', result[0]);
        expect("word second letter", 'o', result[1]);
        expect("word terminator", 0, result[2]);

        // Sentence over an empty ink: no point, refused before the count is
        // touched.
        expect("InkClear before an empty sentence", 0, p.InkClear());
        sentenceCands[0] = 3;
        expect("SetAttribute sentence again", 0,
               p.SetAttribute(1, new Object[] {new int[] {0, 0xC}}, 1, sentenceCands));
        expect("Recognize empty sentence", 0x10000005, p.Recognize(result));
        expect("empty sentence count", 3, sentenceCands[0]);

        // A sentence with a type bit 0x80 picks the other engine: nothing
        // recognised, success, the count unchanged and an empty result.
        int[] otherCands = {4};
        expect("SetAttribute other engine", 0,
               p.SetAttribute(1, new Object[] {new int[] {0, 0x80}}, 1, otherCands));
        java.util.Arrays.fill(result, 'z');
        expect("Recognize other engine", 0, p.Recognize(result));
        expect("other engine count", 4, otherCands[0]);
        expect("other engine result[0]", 0, result[0]);
        expect("other engine result[1]", 0, result[1]);

        expect("SetAttribute back", 0, p.SetAttribute(0, latinDigits, 2, cands));
        expect("InkClear", 0, p.InkClear());
        expect("GetInkCount after clear", 0, p.GetInkCount(count));
        expect("ink count after clear", 0, count[0]);
        expect("EndStroke on empty ink", 5, p.EndStroke());

        // Language models: one per slot, the first stays.
        expect("LoadLangModel", 0, p.LoadLangModel(langModel("PLXA", 3, 40)));
        expect("LoadLangModel slot taken", 0, p.LoadLangModel(langModel("PLXA", 3, 30)));
        expect("LoadLangModel other slot", 0, p.LoadLangModel(langModel("PLXA", 24, 26)));
        expect("LoadLangModel bad magic", 8, p.LoadLangModel(langModel("PLXB", 4, 40)));
        expect("LoadLangModel short", 8, p.LoadLangModel(new byte[25]));
        expect("LoadLangModel slot 25", 4, p.LoadLangModel(langModel("PLXA", 25, 40)));
        expect("LoadLangModel null", 2, p.LoadLangModel(null));

        // Parameters: machine addresses and short arrays are refused.
        expect("SetParam empty", 6, p.SetParam(8, new byte[0]));
        expect("SetParam null", 6, p.SetParam(8, null));
        expect("SetParam callback", 6, p.SetParam(9, le32(0x1234)));
        expect("SetParam ring buffer", 6, p.SetParam(10, new byte[8]));
        expect("SetParam id 11", 6, p.SetParam(11, new byte[8]));
        expect("SetParam rotate 1 byte", 6, p.SetParam(7, new byte[1]));
        expect("SetParam rotate", 0, p.SetParam(7, new byte[] {1, 0}));
        expect("SetParam level 2 bytes", 6, p.SetParam(8, new byte[2]));
        expect("SetParam unistroke", 0, p.SetParam(27, le32(0x01020304)));
        byte[] got = new byte[6];
        expect("GetParam unistroke", 0, p.GetParam(27, got));
        expect("unistroke value", 0x01020304,
               (got[0] & 0xff) | (got[1] & 0xff) << 8 | (got[2] & 0xff) << 16 | (got[3] & 0xff) << 24);
        expect("GetParam unistroke short", 6, p.GetParam(27, new byte[3]));
        expect("GetParam rotate", 0, p.GetParam(7, new byte[2]));
        expect("SetParam unknown id", 0, p.SetParam(42, new byte[1]));

        // User character sets.
        char[] set = {'a', 'b', 0x20AC};
        expect("SetUserCharSet n past array", 6, p.SetUserCharSet(set, 4));
        expect("SetUserCharSet", 0, p.SetUserCharSet(set, 3));
        expect("SetUserCharSet 0 codes", 4, p.SetUserCharSet(set, 0));
        expect("SetUserCharSet null", 2, p.SetUserCharSet(null, 1));
        expect("FreeUserCharSet", 0, p.FreeUserCharSet());
        expect("SetUserVowelCharSet n past array", 6, p.SetUserVowelCharSet(set, 5));
        expect("SetUserVowelCharSet", 0, p.SetUserVowelCharSet(set, 2));
        expect("FreeUserVowelCharSet", 0, p.FreeUserVowelCharSet());

        // Dictionary.
        char[] word = {'c', 'a', 'f', 'e'};
        expect("CheckWordInDict without dictionary", 0, p.CheckWordInDict(word));
        expect("LoadDict null", 2, p.LoadDict(null, null));
        expect("LoadDict", 0, p.LoadDict(new byte[] {'Q', 'O', 'X', 'F', 1, 2, 0, 0}, new byte[2]));
        expect("CheckWordInDict not found", NO_RESULT, p.CheckWordInDict(word));
        expect("CheckWordInDict null", 2, p.CheckWordInDict(null));
        expect("LoadDict short, not a dictionary", 0, p.LoadDict(new byte[] {'Q', 'O'}, null));
        expect("CheckWordInDict not a dictionary", 0, p.CheckWordInDict(word));
        expect("AddWordToUserDict", 0, p.AddWordToUserDict(word));

        // Calls kept for the interface.
        int[] size = {-1};
        expect("SaveUADB length", 0, p.SaveUADB(null, size));
        expect("SaveUADB length value", 0, size[0]);
        expect("SaveUADB wrong length", 6, p.SaveUADB(new byte[3], size));
        expect("SaveUADB empty", 0, p.SaveUADB(new byte[0], size));
        size[0] = -1;
        expect("PLXAStoreUserModel length", 0, p.PLXAStoreUserModel(null, size));
        expect("PLXAStoreUserModel length value", 0, size[0]);
        size[0] = -1;
        expect("SaveUserDict length", 0, p.SaveUserDict(null, size));
        expect("SaveUserDict length value", 0, size[0]);
        expect("SaveUserDict wrong length", 6, p.SaveUserDict(new byte[2], size));
        expect("LoadUADB", 1, p.LoadUADB(new byte[] {1, 2, 3}));
        expect("LoadUADB again", 1, p.LoadUADB(new byte[] {4}));
        expect("LoadUADB null", 2, p.LoadUADB(null));
        expect("ClearUAInfo", 0, p.ClearUAInfo());
        expect("ConfirmCand", 1, p.ConfirmCand(2));
        expect("PLXAClearUserModel", 0, p.PLXAClearUserModel());
        expect("PLXAUnregisterUserModel", 6, p.PLXAUnregisterUserModel(3));
        expect("PLXARegisterUserModel", 0, p.PLXARegisterUserModel('a'));
        expect("PLXALoadUserModel", 0, p.PLXALoadUserModel(new byte[4], 4));
        int[] out = {-1};
        expect("PLXAGetUserModelSize", 0, p.PLXAGetUserModelSize(out));
        expect("user model size", 0, out[0]);
        out[0] = -1;
        expect("PLXAGetUserModelInkPointSize", 0, p.PLXAGetUserModelInkPointSize(1, out));
        expect("user model point size", 0, out[0]);
        char[] n = {'q'};
        int[] points = {-1, -1, -1};
        expect("PLXAGetUserModelInkBuff", 0, p.PLXAGetUserModelInkBuff(3, 0, n, points));
        expect("user model points", 0, n[0]);
        expect("user model codes", 0, points[0] | points[1] | points[2]);
        expect("PLXAGetUserModelInkBuff past array", 6,
               p.PLXAGetUserModelInkBuff(4, 0, n, points));

        // Closed engine.
        expect("Close", 0, p.Close());
        expect("Recognize closed", 9, p.Recognize(result));
        expect("AddPoint closed", 3, p.AddPoint(1, 1));
        expect("InkClear closed", 2, p.InkClear());
        expect("EndStroke closed", 5, p.EndStroke());
        expect("Close twice", 0, p.Close());

        // A new engine after Close works from scratch.
        expect("Create after Close", 0, p.Create(null));
        expect("SetAttribute new engine", 0, p.SetAttribute(0, digits, 1, cands));
        writeVertical(p);
        expect("Recognize new engine", 0, p.Recognize(result));
        expect("new engine first candidate", '1', result[0]);
        expect("Close new engine", 0, p.Close());

        System.out.println("PLXAJniTest: " + checks + " checks passed");
    }
}
