/* The loader table, the per-thread current loader and the name tables. */
#include <stddef.h>

#include "kl_loader_index.h"
#include "kl_context.h"
#include "kload_p.h"

/* Maps a loader index to the function that registers that loader and to its three texts, and keeps
   the callbacks of the current loader. returnLoaderFunctions picks a row, by index or through
   detection, and runs its register function; registerLoader stores three callbacks in the record
   from kl_registered, and the getters read them back from there. A getter's answer therefore
   depends on the last registration made on that record, so a loader has to be chosen before its
   callbacks are fetched. The text lookups and the index tests use no shared changing state and
   need no earlier call. */
typedef int (*RegisterFunc)(void);

/* The texts are string literals, so the pointers the lookups hand out stay valid for the whole run
   and must not be freed or written to. */
typedef struct LoaderRow {
    /* NULL in row 0, so this must not be called for index 0. */
    RegisterFunc registerLoad;
    /* Not unique: the .EP and .EP_ rows both say Bonas, and only their short names tell them
       apart. */
    const char *displayName;
    const char *shortName; /* leading blanks belong to the text */
    /* Empty where a row names no icon, as for WIF and QTE. */
    const char *iconName;
} LoaderRow;

/* The designators tie each row to its index constant, so the order of the lines does not matter.
   An index in range without a row would be filled with NULLs, and the functions below check only
   the range; a new loader therefore needs its constant, a KLOAD_NUM_LOADERS that covers it and a
   row here together. */
static const LoaderRow loaderTable[KLOAD_NUM_LOADERS + 1] = {
    [0] = {NULL, "", "", ""},
    [KL_LOADER_GIF] = {registerLoadGIF, "GIF", " GIF", "emblem-photos"},
    [KL_LOADER_PNG] = {registerLoadPNG, "PNG", " PNG", "emblem-photos"},
    [KL_LOADER_PCX] = {registerLoadPCX, "PCX", " PCX", "emblem-photos"},
    [KL_LOADER_JPEG] = {registerLoadJPEG, "JPEG", " JPEG", "emblem-photos"},
    [KL_LOADER_TIFF] = {registerLoadTIFF, "TIFF", " TIFF", "emblem-photos"},
    [KL_LOADER_WebP] = {registerLoadWebP, "WebP", " WebP", "emblem-photos"},
    [KL_LOADER_SophisC] = {registerLoadSophisC, "Sophis card", " Sophis card", "sophis"},
    [KL_LOADER_SophisI] = {registerLoadSophisI, "Sophis image", " Sophis image", "sophis"},
    [KL_LOADER_Bonas] = {registerLoadBonas, "Bonas", " .EP", "bonas"},
    [KL_LOADER_Schleicher] = {registerLoadSchleicher, "Schleicher", " .s01", "schleicher"},
    [KL_LOADER_Weave] = {registerLoadWeave, "Selvik weave", " weave", "klogoicon"},
    [KL_LOADER_PBM] = {registerLoadPBM, "PBM", " PBM", "emblem-photos"},
    [KL_LOADER_Staubli] = {registerLoadStaubli, "Staubli JC4", " JC4", "staubli"},
    [KL_LOADER_StaubliJC3] = {registerLoadStaubliJC3, "Staubli JC3", " JC3", "staubli"},
    [KL_LOADER_StaubliJC5] = {registerLoadStaubliJC5, "Staubli JC5", " JC5", "staubli"},
    [KL_LOADER_StaubliJC4network] = {registerLoadStaubliJC4network, "JC4 network Staubli", " JC4 network", "staubli"},
    [KL_LOADER_StaubliJC4email] = {registerLoadStaubliJC4email, "JC4 email Staubli", " JC4 email", "staubli"},
    [KL_LOADER_Tis] = {registerLoadTis, "TIS/Actrom", " Actrom", "tis"},
    [KL_LOADER_Grosse] = {registerLoadGrosse, "Grosse", " .WEA", "grosse"},
    [KL_LOADER_EAT] = {registerLoadEAT, "EAT", "", "eat"},
    [KL_LOADER_1858III] = {registerLoad1858III, "Staubli 1858III", " 1858III .DB1", "staubli"},
    [KL_LOADER_WIF] = {registerLoadWIF, "WIF", "WIF", ""},
    [KL_LOADER_AVLJ1P] = {registerLoadAVLJ1P, "AVL J1P", " .J1P", "avl"},
    [KL_LOADER_BMP] = {registerLoadBMP, "BMP", " BMP", "emblem-photos"},
    [KL_LOADER_PUN] = {registerLoadPUN, "Viable PUN", " .PUN", "viable"},
    [KL_LOADER_QTE] = {registerLoadQTE, "QTE", "QTE", ""},
    [KL_LOADER_VaritexPAT] = {registerLoadVaritexPAT, "Varitex PAT", " .PAT", "muller"},
    [KL_LOADER_IAMPAT] = {registerLoadIAMPAT, "IAM .PAT", " .PAT", "iam"},
    [KL_LOADER_IAMBBI] = {registerLoadIAMBBI, "IAM .BBI", " .BBI", "iam"},
    [KL_LOADER_TakemuraDAT] = {registerLoadTakemuraDAT, "Takemura .DAT", " .DAT", "takemura"},
    [KL_LOADER_SometDOP] = {registerLoadSometDOP, "Somet .DOP", " .DOP", "somet"},
    [KL_LOADER_SometCOP] = {registerLoadSometCOP, "Somet .COP", " .COP", "somet"},
    [KL_LOADER_SophisW] = {registerLoadSophisW, "Sophis weave", " Sophis weave", "sophis"},
    [KL_LOADER_VamatexPID] = {registerLoadVamatexPID, "Vamatex .PID", " .PID", "vamatex"},
    [KL_LOADER_VamatexPIW] = {registerLoadVamatexPIW, "Vamatex .PIW", " .PIW", "vamatex"},
    [KL_LOADER_QTEMOT] = {registerLoadQTEMOT, "QTE Motif", "QTE Motif", ""},
    [KL_LOADER_TongYuanDY] = {registerLoadTongYuanDY, "JinagYin TongYuan", " JinagYin TongYuan .DY", "tongyuan"},
    [KL_LOADER_PignoneARM] = {registerLoadPignoneARM, "Nuovo Pignone", " FAST .ARM", "NuovoPignone"},
    [KL_LOADER_UWF] = {registerLoadUWF, "Sulzer .UWF", " .UWF", "SULZERtextil"},
    [KL_LOADER_Drape] = {registerLoadDrape, "Selvik Drape", " Selvik Drape", "VeskDrape-22"},
    [KL_LOADER_Fabric] = {registerLoadFabric, "Selvik Fabric", " Selvik Fabric", "VeskWeave-22"},
    [KL_LOADER_UPT] = {registerLoadUPT, "Muller .UPT", " .UPT", "varitex"},
    [KL_LOADER_StaubliZC5] = {registerLoadStaubliZC5, "ZC5 Staubli", " .ZC5", "staubli"},
    [KL_LOADER_QTZ] = {registerLoadQTZ, "QTZ (zipped QTE)", " .QTZ", ""},
    [KL_LOADER_DoStyle] = {registerLoadDoStyle, "Dornier DoStyle", " DoStyle", "dornier"},
    [KL_LOADER_SMIT] = {registerLoadSMIT, "SMIT Textile", " .ARM", "SMITtextile"},
    [KL_LOADER_APF] = {registerLoadAPF, "CSS JacquArt", " .APF", "CSS"},
    [KL_LOADER_Colorado] = {registerLoadColorado, "Colorado", " Colorado", "Colorado"},
    [KL_LOADER_NedgraphicsPAT] = {registerLoadNedgraphicsPAT, "Nedgraphics .PAT", " .PAT", "Nedgraphics"},
    [KL_LOADER_DoWeaveDES] = {registerLoadDoWeaveDES, "DoWeave .DES", " DoWeave .DES", "dornier"},
    [KL_LOADER_TakemuraCGS] = {registerLoadTakemuraCGS, "Takemura .CGS", " .CGS", "takemura"},
    [KL_LOADER_Nissan] = {registerLoadNissan, "Nissan NAX", " NAX", "nissan"},
    [KL_LOADER_SometARM] = {registerLoadSometARM, "Somet .ARM", " .ARM", "somet"},
    [KL_LOADER_MotongPAT] = {registerLoadMotongPAT, "Zhu .PAT", "Zhu .PAT", ""},
    [KL_LOADER_MotongSTI] = {registerLoadMotongSTI, "Zhu .STI", "Zhu .STI", ""},
    [KL_LOADER_Panter] = {registerLoadPanter, "Panter", " .D00 .W00 .A00", "panter"},
    [KL_LOADER_DoTech] = {registerLoadDoTech, "Dornier DoTech", " DoTech", "dornier"},
    [KL_LOADER_Mus] = {registerLoadMus, "Muster", "Muster", ""},
    [KL_LOADER_NedgraphicsDES] = {registerLoadNedgraphicsDES, "Nedgraphics .DES", " .DES", "Nedgraphics"},
    [KL_LOADER_VectorPreview] = {registerLoadVectorPreview, "Vector .PDF .EPS .SVG", " .PDF .EPS .SVG", "pdf"},
    [KL_LOADER_StaubliJC4loom] = {registerLoadStaubliJC4loom, "JC4 loom Staubli", " JC4 loom", "staubli"},
    [KL_LOADER_WBF] = {registerLoadWBF, "Chinese .WBF", "Chinese .WBF", ""},
    [KL_LOADER_WB] = {registerLoadWB, "Chinese .WB", "Chinese .WB", ""},
    [KL_LOADER_PAL] = {registerLoadPAL, "Palette .PAL .GPL", "Palette .PAL .GPL", ""},
    [KL_LOADER_DIS] = {registerLoadDIS, "JD&N .DES", "JD&N .DES", ""},
    [KL_LOADER_ORG] = {registerLoadORG, "Most Dobby .ORG", " .ORG", "most"},
    [KL_LOADER_BonasCompressed] = {registerLoadBonasCompressed, "Bonas", " .EP_", "bonas"},
    [KL_LOADER_PhotoshopACO] = {registerLoadPhotoshopACO, "Photoshop .ACO", " .ACO", "photoshop"},
    [KL_LOADER_PhotoshopACB] = {registerLoadPhotoshopACB, "Photoshop .ACB", " .ACB", "photoshop"},
    [KL_LOADER_TsudakomaDP5] = {registerLoadTsudakomaDP5, "Tsudakoma .DP5", " .DP5", "tsudakoma"},
    [KL_LOADER_ActWJL] = {registerLoadActWJL, "Act .WJL", " .WJL", "Act"},
    [KL_LOADER_PicanolDES] = {registerLoadPicanolDES, "Picanol .DES", ".DES", "picanol"},
    [KL_LOADER_CPMLD] = {registerLoadCPMLD, "Asia Automation .CPMLD", ".CPMLD", "AsiaAutomation"},
    [KL_LOADER_PhotoshopASE] = {registerLoadPhotoshopASE, "Photoshop .ASE", ".ASE", "photoshop"},
    [KL_LOADER_EltexEJP] = {registerLoadEltexEJP, "Eltex .EJP", ".EJP", "eltex"},
    [KL_LOADER_PSD] = {registerLoadPSD, "Photoshop .PSD .PSB", ".PSD .PSB", "photoshop"},
    [KL_LOADER_BonasHarnessXML] = {registerLoadBonasHarnessXML, "Bonas .XML", ".XML", "bonas"},
};

/* Detection (detect.c): the chosen index, 254 or -1; registers nothing. */
int kl_detect_loader(const char *path);

/* Replaces all three callbacks together, so none of the previous loader's stays beside the new
   ones. Returns -1 with nothing stored when there is no record, else 0. The pointers are not
   checked: a NULL passed here is what the getter later returns. */
int registerLoader(TryLoadFunc tryLoad, LoadBandFunc loadBand, EndLoadFunc endLoad)
{
    KlRegistered *r = kl_registered();
    if (!r)
        return -1;
    r->tryLoad = tryLoad;
    r->loadBand = loadBand;
    r->endLoad = endLoad;
    return 0;
}

/* NULL means either that there is no record or that the record holds NULL, so test the result
   before calling through it. */
TryLoadFunc getTryLoad(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->tryLoad : NULL;
}

/* Reads the record anew at each call; a pointer kept from an earlier call does not follow a later
   registration. */
LoadBandFunc getLoadBand(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->loadBand : NULL;
}

/* Fetch this before another loader is registered, since registerLoader overwrites the previous end
   callback. */
EndLoadFunc getEndLoad(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->endLoad : NULL;
}

/* With KLOAD_DETECT the result is what detection found; with any other index it is KLOAD_LOOP_END,
   whether or not a row was run. path matters only for detection. */
int returnLoaderFunctions(int k, const char *path)
{
    KlRegistered *r = kl_registered();
    /* Done once per record and before k is looked at, so even an index outside the table sets it
       off. Without a record both calls are skipped, yet the row is still run. */
    if (r && !r->tablesReady) {
        /* Set before the two calls, so that a call back into this function from either of them
           would not start them again. */
        r->tablesReady = 1;
        initLoadFabric();
        initLoadWeave();
    }
    /* Never a failure: outside the table the answer is the loop bound and
     * the thread's current loader stays as it was. */
    if (k < 0 || k > KLOAD_NUM_LOADERS)
        return KLOAD_LOOP_END;
    if (k == KLOAD_DETECT) {
        int found = kl_detect_loader(path);
        /* The lower bound keeps row 0, which has no function, from being called. A result outside
           the table, such as -1, runs no row and is handed back as it is. */
        if (found >= 1 && found <= KLOAD_NUM_LOADERS)
            loaderTable[found].registerLoad();
        return found;
    }
    loaderTable[k].registerLoad();
    return KLOAD_LOOP_END;
}

/* Takes any int: 0, negative and too large indexes give an empty text, not NULL. */
const char *returnLoaderString(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].displayName : "";
}

/* An empty result does not prove a bad index, because the EAT row has an empty short name too. */
const char *returnLoaderStringNoLogo(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].shortName : "";
}

const char *returnLoaderStringJustLogo(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].iconName : "";
}

/* The entries are compared as int, so a negative k or one above 255 matches nothing. The order of
   a list does not matter. */
static int inList(int k, const unsigned char *list, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (list[i] == k)
            return 1;
    return 0;
}

int validForDobbyExtraction(int k)
{
    /* Bare loader indexes, not the KL_LOADER_ constants: renumbering the loaders means changing
       this list and the one in validForRepeatChecking by hand. */
    static const unsigned char dobby[] = {21, 31, 32, 34, 35, 38, 45, 46, 50, 52, 53, 56, 57, 58, 70, 71, 72};
    /* sizeof equals the number of entries only because each takes one byte; a wider element type
       would need a division. */
    return inList(k, dobby, sizeof dobby);
}

int validForRepeatChecking(int k)
{
    static const unsigned char repeat[] = {1, 2, 3, 4, 5, 6, 8, 12, 20, 24, 29, 48, 59, 60, 76};
    return inList(k, repeat, sizeof repeat);
}

/* True for one loader alone; the Selvik Fabric row does not count as a drape project. */
int isDrapeProject(int k)
{
    return k == KL_LOADER_Drape;
}
