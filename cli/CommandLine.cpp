/*
 * Turns the program's arguments into a Command for the windowless actions, or into an error
 * message in French. WantsCommand looks only for any option that is not one of the toolkit's own,
 * to choose between the window and a command. Parse then settles on exactly one action and checks
 * each option against the action it serves, then the folder; the first problem found ends it, with
 * command.error set and the fields read so far kept. ParseCriteria reads a criteria list given as
 * words, letters or both. The remaining functions return fixed texts for the terminal.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// One option per line of the help, in the order shown there.
struct Options {
    QCommandLineOption files{{QStringLiteral("f"), QStringLiteral("fichiers")}};
    QCommandLineOption folders{{QStringLiteral("d"), QStringLiteral("dossiers")}};
    QCommandLineOption flatten{{QStringLiteral("a"), QStringLiteral("aplatir")}};
    QCommandLineOption undo{{QStringLiteral("u"), QStringLiteral("annuler")}};
    // Long name only, unlike the other four actions.
    QCommandLineOption watch{QStringLiteral("surveiller")};
    // Takes a value, shown in the help as the value name "critères"; may be given more than once.
    QCommandLineOption criteria{
        {QStringLiteral("c"), QStringLiteral("criteres")}, QString(), QStringLiteral("critères")};
    QCommandLineOption captureDate{{QStringLiteral("p"), QStringLiteral("prise-de-vue")}};
    QCommandLineOption move{QStringLiteral("deplacer")};
    QCommandLineOption dryRun{{QStringLiteral("n"), QStringLiteral("simulation")}};
    QCommandLineOption journal{{QStringLiteral("j"), QStringLiteral("journal")}};
    QCommandLineOption noJournal{QStringLiteral("sans-journal")};
    // Takes a value; Parse accepts it only with --surveiller and only as 1 to 86400 seconds.
    QCommandLineOption settle{QStringLiteral("attente"), QString(), QStringLiteral("secondes")};
    // Takes no value: the folder for it is read from the positional arguments instead.
    QCommandLineOption types{QStringLiteral("types")};
    // Three names for one option; Parse tests it before every other option.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("aide")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};
};

// Trims, lowercases and turns é and è into e, so " Année " becomes "annee" and matches the plain
// spellings in applyWord.
QString folded(QString word) {
    word = word.trimmed().toLower();
    word.replace(u'é', u'e').replace(u'è', u'e');
    return word;
}

// Only sets flags, never clears them, so a word repeated or combined with its letter is harmless;
// any other word returns false so that ParseCriteria can try it as letters.
bool applyWord(const QString& word, Criteria& criteria) {
    if (word == u"lettre" || word == u"initiale" || word == u"alpha")
        criteria.letter = true;
    else if (word == u"annee" || word == u"an")
        criteria.year = true;
    else if (word == u"mois")
        criteria.month = true;
    else if (word == u"jour")
        criteria.day = true;
    else if (word == u"type")
        criteria.kind = true;
    else
        return false;
    return true;
}

bool applyLetters(const QString& letters, Criteria& criteria) {
    // Works on a copy and writes it back only when every letter is known, so "AMX" fails and
    // leaves criteria as it was.
    Criteria read = criteria;
    for (const QChar letter : letters) {
        // The word arrives lowercased by folded, hence the toUpper. A word made only of these
        // letters is taken as letters: "jam" sets day, year and month.
        switch (letter.toUpper().unicode()) {
        case u'L':
            read.letter = true;
            break;
        case u'A':
            read.year = true;
            break;
        case u'M':
            read.month = true;
            break;
        case u'J':
            read.day = true;
            break;
        case u'T':
            read.kind = true;
            break;
        default:
            return false;
        }
    }
    criteria = read;
    return true;
}

// The parser's own messages are English: ours say the same in French.
QString errorText(const QCommandLineParser& parser, const QStringList& arguments) {
    // An unknown name of one character came as a short option and gets one dash, a longer one two:
    // "x" gives "-x", "foo" gives "--foo".
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("option inconnue : %1%2")
            .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                 unknown.first());
    // The only other failure is an option that needs a value and has none.
    for (const QString& argument : arguments)
        if (argument == u"-c" || argument == u"--criteres" || argument == u"--attente")
            return QStringLiteral("l'option %1 attend une valeur").arg(argument);
    // Reached when the parser failed for another reason and none of the three value-taking options
    // appears as a separate argument.
    return QStringLiteral("options illisibles");
}

} // namespace

// True as soon as one argument is an option outside the toolkit's lists. The program name at index
// 0, plain arguments such as a folder and a lone "-" are passed over, so "ordalix ~/Images" and
// "ordalix -style fusion ~/Images" both return false.
bool WantsCommand(const QStringList& arguments) {
    // The toolkit's own options keep starting the window, as they always did: a session manager
    // restarts it with -session, a user may choose -platform or -style.
    static const QStringList withValue{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("name"),
        QStringLiteral("title"),           QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger")};
    static const QStringList flags{QStringLiteral("reverse"),     QStringLiteral("visual"),
                                   QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),      QStringLiteral("sync")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A folder or file name, or a lone dash, says nothing about a command.
        if (!argument.startsWith(u'-') || argument.size() < 2)
            continue;
        // One or two leading dashes are accepted alike, so "-style" and "--style" both match the
        // list.
        QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        const bool inlineValue = name.contains(u'=');
        // "--style=fusion" becomes "style" with its value inline, so the next argument is not
        // taken as the value.
        name = name.section(u'=', 0, 0);
        if (withValue.contains(name)) {
            // "-style fusion": the value is the next argument, skipped here so that it is not read
            // as an option.
            if (!inlineValue)
                ++i;
            continue;
        }
        // Anything else, such as "-f" or "--fichiers", asks for a command.
        if (!flags.contains(name))
            return true;
    }
    return false;
}

// Splits on commas, dropping empty parts, so "annee,,mois" reads as two parts and "" or "," is
// false. Each part is tried as a word, then as letters: "Année,M" sets year and month. Parts
// before one that fails stay set in criteria.
bool ParseCriteria(const QString& text, Criteria& criteria) {
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts) {
        const QString word = folded(part);
        if (!applyWord(word, criteria) && !applyLetters(word, criteria))
            return false;
    }
    return true;
}

// Fills a Command in a fixed order of checks and returns at the first error, so only the first
// problem is reported.
Command Parse(const QStringList& arguments) {
    Command command;
    Options o;
    QCommandLineParser parser;
    parser.addOptions({o.files, o.folders, o.flatten, o.undo, o.watch, o.criteria, o.captureDate,
                       o.move, o.dryRun, o.journal, o.noJournal, o.settle, o.types, o.help,
                       o.version});
    // The parser fails on an unknown option or on a value-taking option given without its value;
    // errorText renders this in French.
    if (!parser.parse(arguments)) {
        command.error = errorText(parser, arguments);
        return command;
    }
    // Help, version and types return before the action count, so "-f -h" gives Help with no other
    // checks.
    if (parser.isSet(o.help)) {
        command.action = Action::Help;
        return command;
    }
    if (parser.isSet(o.version)) {
        command.action = Action::Version;
        return command;
    }
    if (parser.isSet(o.types)) {
        // The table in force for a folder given, or for the user's settings.
        command.action = Action::Types;
        // May be empty: the table then comes from the user's settings.
        command.folder = parser.positionalArguments().value(0);
        return command;
    }
    const QList<std::pair<const QCommandLineOption*, Action>> actions{
        {&o.files, Action::SortFiles},
        {&o.folders, Action::SortFolders},
        {&o.flatten, Action::Flatten},
        {&o.undo, Action::Undo},
        {&o.watch, Action::Watch}};
    // Each action set is counted, so "-f -d" counts two and is refused below.
    int chosen = 0;
    for (const auto& [option, action] : actions) {
        if (parser.isSet(*option)) {
            command.action = action;
            ++chosen;
        }
    }
    if (chosen != 1) {
        // With no action or several, the action is Window together with the error message.
        command.action = Action::Window;
        command.error = chosen == 0 ? QStringLiteral("dites ce qu'il faut faire : --fichiers, "
                                                     "--dossiers, --aplatir, --annuler ou "
                                                     "--surveiller")
                                    : QStringLiteral("une seule action à la fois : --fichiers, "
                                                     "--dossiers, --aplatir, --annuler ou "
                                                     "--surveiller");
        return command;
    }
    const bool watches = command.action == Action::Watch;
    const bool sorts = command.action == Action::SortFiles || command.action == Action::SortFolders;
    // Every value of a repeated option adds to the same criteria: "-c A -c M" gives year and
    // month.
    for (const QString& value : parser.values(o.criteria)) {
        if (!ParseCriteria(value, command.criteria)) {
            command.error = QStringLiteral("critères inconnus : « %1 » (lettre, annee, mois, "
                                           "jour, type, ou L, A, M, J, T)")
                                .arg(value);
            return command;
        }
    }
    // Sorting files or folders needs at least one criterion; watching may go without, and flatten
    // and undo are refused below if any are given.
    if (sorts && !command.criteria.any()) {
        command.error = QStringLiteral("choisissez les critères avec --criteres, par exemple "
                                       "--criteres annee,mois");
        return command;
    }
    if (!sorts && !watches && parser.isSet(o.criteria)) {
        command.error = QStringLiteral("--criteres ne sert qu'à --fichiers, --dossiers et "
                                       "--surveiller");
        return command;
    }
    command.captureDate = parser.isSet(o.captureDate);
    // Capture dates serve only the file sort and the watcher.
    if (command.captureDate && command.action != Action::SortFiles && !watches) {
        command.error = QStringLiteral("--prise-de-vue ne sert qu'à --fichiers et --surveiller");
        return command;
    }
    command.move = parser.isSet(o.move);
    if (command.move && command.action != Action::SortFiles && !watches) {
        command.error = QStringLiteral("--deplacer ne sert qu'à --fichiers et --surveiller");
        return command;
    }
    if (parser.isSet(o.settle)) {
        bool number = false;
        // Read before the action is checked, but the action error is reported first; " 10 " is
        // accepted after trimming, while "0" or "5s" is refused.
        const int seconds = parser.value(o.settle).trimmed().toInt(&number);
        if (!watches) {
            command.error = QStringLiteral("--attente ne sert qu'à --surveiller");
            return command;
        }
        if (!number || seconds < 1 || seconds > 86400) {
            command.error = QStringLiteral("--attente attend un nombre de secondes, de 1 à 86400 "
                                           "(« %1 »)")
                                .arg(parser.value(o.settle));
            return command;
        }
        command.settleSeconds = seconds;
    }
    // The watcher has no dry run; the flag is allowed for every other action, undo included.
    if (watches && parser.isSet(o.dryRun)) {
        command.error = QStringLiteral("--simulation ne sert pas à --surveiller");
        return command;
    }
    if (parser.isSet(o.journal) && parser.isSet(o.noJournal)) {
        command.error = QStringLiteral("--journal et --sans-journal s'excluent");
        return command;
    }
    command.journal = parser.isSet(o.journal);
    // Lets the caller tell "no journal asked" from "no journal chosen": with --sans-journal,
    // journal is false and journalChosen true.
    command.journalChosen = parser.isSet(o.journal) || parser.isSet(o.noJournal);
    command.dryRun = parser.isSet(o.dryRun);
    const QStringList folders = parser.positionalArguments();
    // Only one folder may be named; with none, only undo may go on.
    if (folders.size() > 1) {
        command.error = QStringLiteral("un seul dossier à la fois");
        return command;
    }
    command.folder = folders.value(0);
    if (command.folder.isEmpty() && command.action != Action::Undo) {
        command.error = QStringLiteral("indiquez le dossier à ranger");
        return command;
    }
    return command;
}

// Fixed text; the option names here match those in Options.
QString HelpText() {
    return QStringLiteral(
        "Usage : ordalix [DOSSIER]\n"
        "        ordalix ACTION [OPTIONS] DOSSIER\n"
        "        ordalix --annuler [--simulation] [DOSSIER]\n"
        "\n"
        "Sans option, ordalix ouvre sa fenêtre sur DOSSIER. Avec une action, il range sans\n"
        "fenêtre ni écran, comme la fenêtre le ferait, et rend compte sur le terminal.\n"
        "\n"
        "Actions :\n"
        "  -f, --fichiers          Range les fichiers du dossier dans des sous-dossiers.\n"
        "  -d, --dossiers          Range les sous-dossiers du dossier de la même façon.\n"
        "  -a, --aplatir           Ramène tous les fichiers de l'arborescence dans le dossier.\n"
        "  -u, --annuler           Annule le dernier rangement. Avec DOSSIER, seulement si ce\n"
        "                          dernier rangement a eu lieu dans DOSSIER ; sinon rien\n"
        "                          n'est annulé.\n"
        "      --surveiller        Reste à l'écoute du dossier et range chaque fichier qui\n"
        "                          y arrive, une fois qu'il ne bouge plus. Sans --criteres,\n"
        "                          ceux des réglages. Jamais un téléchargement en cours\n"
        "                          (.part, .crdownload, .tmp...) ni un fichier ouvert en\n"
        "                          écriture. Ctrl+C ou SIGTERM l'arrête entre deux fichiers.\n"
        "\n"
        "Options :\n"
        "  -c, --criteres <critères>\n"
        "                          lettre (première lettre du nom), ou annee, mois, jour\n"
        "                          séparés par des virgules ; en abrégé L, A, M, J\n"
        "                          (par exemple AM pour annee,mois). Avec des dates, la\n"
        "                          lettre l'emporte : elle seule est utilisée.\n"
        "                          type (en abrégé T) range d'abord par type de fichier :\n"
        "                          Images, Vidéos, Musique, Documents, Archives,\n"
        "                          Programmes, Autres ; les autres critères s'appliquent\n"
        "                          dessous (Images/2021/03). Les dossiers n'ont pas de type.\n"
        "  -p, --prise-de-vue      Date les photos et les vidéos par leur prise de vue.\n"
        "      --deplacer          Pour --fichiers et --surveiller : déplace les\n"
        "                          fichiers au lieu de les copier et de mettre les\n"
        "                          originaux à la corbeille ; rien de plus sur le\n"
        "                          disque, aucune copie dans la corbeille, --annuler\n"
        "                          les remet en place. Sans lui, un rangement dont\n"
        "                          les copies ne tiendraient pas sur le disque est\n"
        "                          refusé avant de commencer.\n"
        "  -n, --simulation        Affiche ce qui serait fait, sans rien changer.\n"
        "  -j, --journal           Tient les journaux du dossier (DOSSIER/ORDALIX_LOG).\n"
        "      --sans-journal      Ne tient pas de journal (par défaut).\n"
        "      --attente <secondes>\n"
        "                          Pour --surveiller : depuis combien de temps un fichier\n"
        "                          ne doit plus changer (5 par défaut ; gardé dans les\n"
        "                          réglages).\n"
        "      --types [DOSSIER]   Affiche les types de fichier en vigueur : ceux du\n"
        "                          programme, changés par la section [TYPES] des réglages\n"
        "                          (par exemple Livres=epub;mobi;azw3).\n"
        "  -h, --help, --aide      Affiche cette aide.\n"
        "  -v, --version           Affiche la version.\n"
        "\n"
        "Ce qui est remplacé ou rangé va à la corbeille ; rien n'est supprimé.\n"
        "Ctrl+C (ou SIGTERM) arrête le rangement à l'étape suivante ; ce qui a déjà été fait\n"
        "peut ensuite être défait avec --annuler.\n"
        "Un seul rangement à la fois travaille dans un dossier : un second attend deux\n"
        "secondes, puis renonce sans rien toucher.\n"
        "\n"
        "Statut de sortie : 0 tout a été fait ; 1 des éléments sont restés à leur place (chacun\n"
        "est nommé sur la sortie d'erreur), le rangement a été arrêté, un autre rangement\n"
        "occupait le dossier, le journal d'annulation n'a pas pu être écrit ou le dernier\n"
        "rangement a eu lieu ailleurs que dans le DOSSIER de --annuler ; 2 erreur d'usage,\n"
        "dossier absent ou refusé.\n"
        "\n"
        "Exemples :\n"
        "  ordalix --fichiers --criteres annee,mois ~/Images\n"
        "  ordalix -f -c AMJ -p --simulation ~/Images\n"
        "  ordalix -f -c type,annee ~/Téléchargements\n"
        "  ordalix --surveiller -c type ~/Téléchargements\n"
        "  ordalix --annuler\n");
}

// Shown when the window is wanted and neither display variable is set.
QString NoDisplayText() {
    return QStringLiteral(
        "ordalix : aucun écran n'est disponible (ni DISPLAY ni WAYLAND_DISPLAY) : la fenêtre ne\n"
        "peut pas s'ouvrir. Sans fenêtre, donnez une action, par exemple :\n"
        "  ordalix --fichiers --criteres annee,mois DOSSIER\n"
        "Pour l'aide : ordalix --help\n");
}

QString CriteriaWithoutDestinationText() {
    return QStringLiteral("Les critères annee et jour ne vont pas l'un sans l'autre : ajoutez le "
                          "mois (par exemple --criteres annee,mois,jour, ou -c AMJ).");
}

QString LetterOverDatesText() {
    return QStringLiteral("La première lettre l'emporte sur les dates : seul le critère « lettre » "
                          "est utilisé.");
}

QString NotAFolderText(const QString& typed) {
    return QStringLiteral("« %1 » n'est pas un dossier.").arg(typed);
}

// ORDALIX_VERSION is joined to the text as a string literal at compile time.
QString VersionText() {
    return QStringLiteral("ordalix " ORDALIX_VERSION "\n");
}

} // namespace cli
