/* The loader table, the per-thread current loader and the name tables. */
#include <stddef.h>

#include "kl_context.h"
#include "kload_p.h"

typedef int (*RegisterFunc)(void);

typedef struct LoaderRow {
    RegisterFunc registerLoad;
    const char *displayName;
    const char *shortName; /* leading blanks belong to the text */
    const char *iconName;
} LoaderRow;

static const LoaderRow loaderTable[KLOAD_NUM_LOADERS + 1] = {
    /*  0 */ {NULL, "", "", ""},
    /*  1 */ {registerLoadGIF, "GIF", " GIF", "emblem-photos"},
    /*  2 */ {registerLoadPNG, "PNG", " PNG", "emblem-photos"},
    /*  3 */ {registerLoadPCX, "PCX", " PCX", "emblem-photos"},
    /*  4 */ {registerLoadJPEG, "JPEG", " JPEG", "emblem-photos"},
    /*  5 */ {registerLoadTIFF, "TIFF", " TIFF", "emblem-photos"},
    /*  6 */ {registerLoadWebP, "WebP", " WebP", "emblem-photos"},
    /*  7 */ {registerLoadSophisC, "Sophis card", " Sophis card", "sophis"},
    /*  8 */ {registerLoadSophisI, "Sophis image", " Sophis image", "sophis"},
    /*  9 */ {registerLoadBonas, "Bonas", " .EP", "bonas"},
    /* 10 */ {registerLoadSchleicher, "Schleicher", " .s01", "schleicher"},
    /* 11 */ {registerLoadWeave, "Selvik weave", " weave", "klogoicon"},
    /* 12 */ {registerLoadPBM, "PBM", " PBM", "emblem-photos"},
    /* 13 */ {registerLoadStaubli, "Staubli JC4", " JC4", "staubli"},
    /* 14 */ {registerLoadStaubliJC3, "Staubli JC3", " JC3", "staubli"},
    /* 15 */ {registerLoadStaubliJC5, "Staubli JC5", " JC5", "staubli"},
    /* 16 */ {registerLoadStaubliJC4network, "JC4 network Staubli", " JC4 network", "staubli"},
    /* 17 */ {registerLoadStaubliJC4email, "JC4 email Staubli", " JC4 email", "staubli"},
    /* 18 */ {registerLoadTis, "TIS/Actrom", " Actrom", "tis"},
    /* 19 */ {registerLoadGrosse, "Grosse", " .WEA", "grosse"},
    /* 20 */ {registerLoadEAT, "EAT", "", "eat"},
    /* 21 */ {registerLoad1858III, "Staubli 1858III", " 1858III .DB1", "staubli"},
    /* 22 */ {registerLoadWIF, "WIF", "WIF", ""},
    /* 23 */ {registerLoadAVLJ1P, "AVL J1P", " .J1P", "avl"},
    /* 24 */ {registerLoadBMP, "BMP", " BMP", "emblem-photos"},
    /* 25 */ {registerLoadPUN, "Viable PUN", " .PUN", "viable"},
    /* 26 */ {registerLoadQTE, "QTE", "QTE", ""},
    /* 27 */ {registerLoadVaritexPAT, "Varitex PAT", " .PAT", "muller"},
    /* 28 */ {registerLoadIAMPAT, "IAM .PAT", " .PAT", "iam"},
    /* 29 */ {registerLoadIAMBBI, "IAM .BBI", " .BBI", "iam"},
    /* 30 */ {registerLoadTakemuraDAT, "Takemura .DAT", " .DAT", "takemura"},
    /* 31 */ {registerLoadSometDOP, "Somet .DOP", " .DOP", "somet"},
    /* 32 */ {registerLoadSometCOP, "Somet .COP", " .COP", "somet"},
    /* 33 */ {registerLoadSophisW, "Sophis weave", " Sophis weave", "sophis"},
    /* 34 */ {registerLoadVamatexPID, "Vamatex .PID", " .PID", "vamatex"},
    /* 35 */ {registerLoadVamatexPIW, "Vamatex .PIW", " .PIW", "vamatex"},
    /* 36 */ {registerLoadQTEMOT, "QTE Motif", "QTE Motif", ""},
    /* 37 */ {registerLoadTongYuanDY, "JinagYin TongYuan", " JinagYin TongYuan .DY", "tongyuan"},
    /* 38 */ {registerLoadPignoneARM, "Nuovo Pignone", " FAST .ARM", "NuovoPignone"},
    /* 39 */ {registerLoadUWF, "Sulzer .UWF", " .UWF", "SULZERtextil"},
    /* 40 */ {registerLoadDrape, "Selvik Drape", " Selvik Drape", "VeskDrape-22"},
    /* 41 */ {registerLoadFabric, "Selvik Fabric", " Selvik Fabric", "VeskWeave-22"},
    /* 42 */ {registerLoadUPT, "Muller .UPT", " .UPT", "varitex"},
    /* 43 */ {registerLoadStaubliZC5, "ZC5 Staubli", " .ZC5", "staubli"},
    /* 44 */ {registerLoadQTZ, "QTZ (zipped QTE)", " .QTZ", ""},
    /* 45 */ {registerLoadDoStyle, "Dornier DoStyle", " DoStyle", "dornier"},
    /* 46 */ {registerLoadSMIT, "SMIT Textile", " .ARM", "SMITtextile"},
    /* 47 */ {registerLoadAPF, "CSS JacquArt", " .APF", "CSS"},
    /* 48 */ {registerLoadColorado, "Colorado", " Colorado", "Colorado"},
    /* 49 */ {registerLoadNedgraphicsPAT, "Nedgraphics .PAT", " .PAT", "Nedgraphics"},
    /* 50 */ {registerLoadDoWeaveDES, "DoWeave .DES", " DoWeave .DES", "dornier"},
    /* 51 */ {registerLoadTakemuraCGS, "Takemura .CGS", " .CGS", "takemura"},
    /* 52 */ {registerLoadNissan, "Nissan NAX", " NAX", "nissan"},
    /* 53 */ {registerLoadSometARM, "Somet .ARM", " .ARM", "somet"},
    /* 54 */ {registerLoadMotongPAT, "Zhu .PAT", "Zhu .PAT", ""},
    /* 55 */ {registerLoadMotongSTI, "Zhu .STI", "Zhu .STI", ""},
    /* 56 */ {registerLoadPanter, "Panter", " .D00 .W00 .A00", "panter"},
    /* 57 */ {registerLoadDoTech, "Dornier DoTech", " DoTech", "dornier"},
    /* 58 */ {registerLoadMus, "Muster", "Muster", ""},
    /* 59 */ {registerLoadNedgraphicsDES, "Nedgraphics .DES", " .DES", "Nedgraphics"},
    /* 60 */ {registerLoadVectorPreview, "Vector .PDF .EPS .SVG", " .PDF .EPS .SVG", "pdf"},
    /* 61 */ {registerLoadStaubliJC4loom, "JC4 loom Staubli", " JC4 loom", "staubli"},
    /* 62 */ {registerLoadWBF, "Chinese .WBF", "Chinese .WBF", ""},
    /* 63 */ {registerLoadWB, "Chinese .WB", "Chinese .WB", ""},
    /* 64 */ {registerLoadPAL, "Palette .PAL .GPL", "Palette .PAL .GPL", ""},
    /* 65 */ {registerLoadDIS, "JD&N .DES", "JD&N .DES", ""},
    /* 66 */ {registerLoadORG, "Most Dobby .ORG", " .ORG", "most"},
    /* 67 */ {registerLoadBonasCompressed, "Bonas", " .EP_", "bonas"},
    /* 68 */ {registerLoadPhotoshopACO, "Photoshop .ACO", " .ACO", "photoshop"},
    /* 69 */ {registerLoadPhotoshopACB, "Photoshop .ACB", " .ACB", "photoshop"},
    /* 70 */ {registerLoadTsudakomaDP5, "Tsudakoma .DP5", " .DP5", "tsudakoma"},
    /* 71 */ {registerLoadActWJL, "Act .WJL", " .WJL", "Act"},
    /* 72 */ {registerLoadPicanolDES, "Picanol .DES", ".DES", "picanol"},
    /* 73 */ {registerLoadCPMLD, "Asia Automation .CPMLD", ".CPMLD", "AsiaAutomation"},
    /* 74 */ {registerLoadPhotoshopASE, "Photoshop .ASE", ".ASE", "photoshop"},
    /* 75 */ {registerLoadEltexEJP, "Eltex .EJP", ".EJP", "eltex"},
    /* 76 */ {registerLoadPSD, "Photoshop .PSD .PSB", ".PSD .PSB", "photoshop"},
    /* 77 */ {registerLoadBonasHarnessXML, "Bonas .XML", ".XML", "bonas"},
};

/* Detection (detect.c): the chosen index, 254 or -1; registers nothing. */
int kl_detect_loader(const char *path);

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

TryLoadFunc getTryLoad(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->tryLoad : NULL;
}

LoadBandFunc getLoadBand(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->loadBand : NULL;
}

EndLoadFunc getEndLoad(void)
{
    KlRegistered *r = kl_registered();
    return r ? r->endLoad : NULL;
}

int returnLoaderFunctions(int k, const char *path)
{
    KlRegistered *r = kl_registered();
    if (r && !r->tablesReady) {
        r->tablesReady = 1;
        initLoadFabric();
        initLoadWeave();
    }
    if (k < 0)
        return KLOAD_LOOP_END;
    if (k > KLOAD_NUM_LOADERS)
        return KLOAD_NO_LOADER;
    if (k == KLOAD_DETECT) {
        int found = kl_detect_loader(path);
        if (found >= 1 && found <= KLOAD_NUM_LOADERS)
            loaderTable[found].registerLoad();
        return found;
    }
    loaderTable[k].registerLoad();
    return KLOAD_LOOP_END;
}

const char *returnLoaderString(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].displayName : "";
}

const char *returnLoaderStringNoLogo(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].shortName : "";
}

const char *returnLoaderStringJustLogo(int k)
{
    return (k >= 1 && k <= KLOAD_NUM_LOADERS) ? loaderTable[k].iconName : "";
}

static int inList(int k, const unsigned char *list, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (list[i] == k)
            return 1;
    return 0;
}

int validForDobbyExtraction(int k)
{
    static const unsigned char dobby[] = {21, 31, 32, 34, 35, 38, 45, 46, 50, 52, 53, 56, 57, 58, 70, 71, 72};
    return inList(k, dobby, sizeof dobby);
}

int validForRepeatChecking(int k)
{
    static const unsigned char repeat[] = {1, 2, 3, 4, 5, 6, 8, 12, 20, 24, 29, 48, 59, 60, 76};
    return inList(k, repeat, sizeof repeat);
}

int isDrapeProject(int k)
{
    return k == 40;
}
