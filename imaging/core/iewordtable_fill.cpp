/*
 * Holds the interface words of twenty language rows as constant tables and hands them one by one
 * to the library's word store. A word is known by position alone: the same index means the same
 * word id in every array, so all run in parallel with the English one. kRows ties each array to
 * its language constant and length, and IEFillAllWordTables walks those rows and calls
 * IESetLanguageWord for each entry that has text. Nothing here is changed at run time, so a second
 * filling passes the same words again.
 */
#include "imaging/core/iewordtable_fill.h"

#include <iterator>
#include <string>
#include <string_view>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ielibrary.h"

namespace imaging {

namespace {

// One row per language, 146 words in word-id order. An empty entry is not stored, so the lookup
// answers the English word for it.

constexpr std::string_view kEnglish[] = {
    "Preview", "Original", "Result", "OK", "Cancel", "Lock preview", "Copy Result to Original",
    "Contrast", "Brightness", "Hue",
    // 10
    "Saturation", "Value", "Base color", "New color", "Luminosity", "Red", "Green", "Blue",
    "Filter values", "Presets",
    // 20
    "Divisor", "Load", "Save", "Equalization", "Threshold", "Equalize", "Histogram", "Gray",
    "Light", "Left",
    // 30
    "Top", "Width", "Height", "Color", "Original image quantity", "Lens", "Refraction",
    "Parameters Preview", "Quality", "DCT method",
    // 40
    "Smoothing factor", "Gray scale", "Optimal Huffman", "Original size", "Compressed size",
    "Advanced", "Progressive", "Compression", "Image index", "Photometric",
    // 50
    "Scanned document info", "Name", "Description", "Page name", "Page number", "of",
    "Horiz. Position (inch)", "Vert. Position (inch)", "Colors", "Transparent",
    // 60
    "Transparent color", "Interlaced", "Background", "Horiz. Position", "Vert. Position",
    "Delay time", "Filter", "Wave", "Amplitude", "Wave length",
    // 70
    "Phase", "Reflective", "User filter", "Morphing filters", "Window size", "Maximum", "Minimum",
    "Opening", "Closing", "Rotate",
    // 80
    "Flip", "Horizontal", "Vertical", "Frequency domain image", "Select the region to clean",
    "Clear", "Reset", "Animate", "Load filter", "Save filter",
    // 90
    "Bump map", "Print", "Margins", "inches", "Right", "Bottom", "Position", "Size", "Normal",
    "Fit to page",
    // 100
    "Stretch to page", "Specified size", "Gamma correction", "Value", "Print Setup", "Left Margin",
    "Top Margin", "Right Margin", "Bottom Margin", "Location/size",
    // 110
    "Top Left", "Top Center", "Top Right", "Center Left", "Center", "Center Right", "Bottom Left",
    "Bottom Center", "Bottom Right", "Close",
    // 120
    "Apply", "Measure Units", "Units", "Rate", "All graphics", "Video for Windows", "File", "Mem",
    "Automatically updates your preview with the changes you have selected", "Print All",
    // 130
    "Print Selected", "Common Graphic Files", "All Files", "HSV", "HSL", "RGB", "FFT", "Sharpen",
    "Channels", "pixel",
    // 140
    "frames", "bit", "byte", "dpi", "KB", "Fit"};

// Words 11 and 103 are both "Valore", as both are "Value" in English. They stay two entries
// because the index is the word id: dropping the second would move "Imposta stampa" from 104 to
// 103 and shift the rest of the row with it. Other rows do tell the two apart, German with
// "Hellwert" and "Wert". "Alto" at 30 is the top edge here, while the same spelling in the Spanish
// row is the height at 32, so entries can't be carried between the two by their look.
constexpr std::string_view kItalian[] = {
    "Anteprima", "Originale", "Risultato", "OK", "Annulla", "Blocca anteprima",
    "Copia risultato su originale", "Contrasto", "Luminosità", "Tonalità",
    // 10
    "Saturazione", "Valore", "Colore base", "Nuovo colore", "Luminanza", "Rosso", "Verde", "Blu",
    "Valori filtro", "Preimpostazioni",
    // 20
    "Divisore", "Carica", "Salva", "Equalizzazione", "Soglia", "Equalizza", "Istogramma", "Grigio",
    "Luce", "Sinistra",
    // 30
    "Alto", "Larghezza", "Altezza", "Colore", "Quantità immagine originale", "Lente", "Rifrazione",
    "Anteprima parametri", "Qualità", "Metodo DCT",
    // 40
    "Fattore di smussamento", "Scala di grigi", "Huffman ottimale", "Dimensione originale",
    "Dimensione compressa", "Avanzate", "Progressivo", "Compressione", "Indice immagine",
    "Fotometrica",
    // 50
    "Info documento acquisito", "Nome", "Descrizione", "Nome pagina", "Numero pagina", "di",
    "Posizione orizz. (pollici)", "Posizione vert. (pollici)", "Colori", "Trasparente",
    // 60
    "Colore trasparente", "Interlacciato", "Sfondo", "Posizione orizz.", "Posizione vert.",
    "Tempo di ritardo", "Filtro", "Onda", "Ampiezza", "Lunghezza d'onda",
    // 70
    "Fase", "Riflettente", "Filtro utente", "Filtri morfologici", "Dimensione finestra", "Massimo",
    "Minimo", "Apertura", "Chiusura", "Ruota",
    // 80
    "Capovolgi", "Orizzontale", "Verticale", "Immagine nel dominio della frequenza",
    "Seleziona la regione da pulire", "Pulisci", "Reimposta", "Anima", "Carica filtro",
    "Salva filtro",
    // 90
    "Mappa di rilievo", "Stampa", "Margini", "pollici", "Destra", "Basso", "Posizione",
    "Dimensione", "Normale", "Adatta alla pagina",
    // 100
    "Estendi alla pagina", "Dimensione specificata", "Correzione gamma", "Valore", "Imposta stampa",
    "Margine sinistro", "Margine superiore", "Margine destro", "Margine inferiore",
    "Posizione/dimensione",
    // 110
    "In alto a sinistra", "In alto al centro", "In alto a destra", "Al centro a sinistra", "Centro",
    "Al centro a destra", "In basso a sinistra", "In basso al centro", "In basso a destra",
    "Chiudi",
    // 120
    "Applica", "Unità di misura", "Unità", "Rapporto", "Tutte le immagini", "Video for Windows",
    "File", "Mem", "Aggiorna automaticamente l'anteprima con le modifiche selezionate",
    "Stampa tutto",
    // 130
    "Stampa selezionati", "File grafici comuni", "Tutti i file", "HSV", "HSL", "RGB", "FFT",
    "Nitidezza", "Canali", "pixel",
    // 140
    "fotogrammi", "bit", "byte", "dpi", "KB", "Adatta"};

// Words 23 and 25 separate the thing from the command: "Tonwertausgleich" is the equalization,
// "Ausgleichen" the action. Nouns keep their capital, so words 139 to 142 read "Pixel", "Bilder",
// "Bit" and "Byte" where English has lower case. To find an id, count on from the nearest marker:
// 120 stands before "Übernehmen", so "Einheiten", two places further, is word 122. Entries such as
// "Original" at 1 or "Filter" at 66 equal the English word and are stored all the same, since the
// loop skips nothing but empty text.
constexpr std::string_view kGerman[] = {
    "Vorschau", "Original", "Ergebnis", "OK", "Abbrechen", "Vorschau sperren",
    "Ergebnis ins Original kopieren", "Kontrast", "Helligkeit", "Farbton",
    // 10
    "Sättigung", "Hellwert", "Grundfarbe", "Neue Farbe", "Luminanz", "Rot", "Grün", "Blau",
    "Filterwerte", "Vorgaben",
    // 20
    "Teiler", "Laden", "Speichern", "Tonwertausgleich", "Schwellwert", "Ausgleichen", "Histogramm",
    "Grau", "Licht", "Links",
    // 30
    "Oben", "Breite", "Höhe", "Farbe", "Anteil des Originalbilds", "Linse", "Brechung",
    "Parameter-Vorschau", "Qualität", "DCT-Methode",
    // 40
    "Glättungsfaktor", "Graustufen", "Optimaler Huffman", "Originalgröße", "Komprimierte Größe",
    "Erweitert", "Progressiv", "Kompression", "Bildindex", "Photometrie",
    // 50
    "Info zum gescannten Dokument", "Name", "Beschreibung", "Seitenname", "Seitennummer", "von",
    "Horiz. Position (Zoll)", "Vert. Position (Zoll)", "Farben", "Transparent",
    // 60
    "Transparente Farbe", "Zeilensprung", "Hintergrund", "Horiz. Position", "Vert. Position",
    "Verzögerung", "Filter", "Welle", "Amplitude", "Wellenlänge",
    // 70
    "Phase", "Spiegelnd", "Benutzerfilter", "Morphologische Filter", "Fenstergröße", "Maximum",
    "Minimum", "Öffnung", "Schließung", "Drehen",
    // 80
    "Spiegeln", "Horizontal", "Vertikal", "Bild im Frequenzbereich",
    "Zu bereinigenden Bereich wählen", "Löschen", "Zurücksetzen", "Animieren", "Filter laden",
    "Filter speichern",
    // 90
    "Reliefkarte", "Drucken", "Ränder", "Zoll", "Rechts", "Unten", "Position", "Größe", "Normal",
    "An Seite anpassen",
    // 100
    "Auf Seite strecken", "Angegebene Größe", "Gammakorrektur", "Wert", "Druckeinrichtung",
    "Linker Rand", "Oberer Rand", "Rechter Rand", "Unterer Rand", "Lage/Größe",
    // 110
    "Oben links", "Oben Mitte", "Oben rechts", "Mitte links", "Mitte", "Mitte rechts",
    "Unten links", "Unten Mitte", "Unten rechts", "Schließen",
    // 120
    "Übernehmen", "Maßeinheiten", "Einheiten", "Rate", "Alle Grafiken", "Video for Windows",
    "Datei", "Speich.", "Aktualisiert die Vorschau automatisch mit den gewählten Änderungen",
    "Alle drucken",
    // 130
    "Auswahl drucken", "Gängige Grafikdateien", "Alle Dateien", "HSV", "HSL", "RGB", "FFT",
    "Schärfen", "Kanäle", "Pixel",
    // 140
    "Bilder", "Bit", "Byte", "dpi", "KB", "Einpassen"};

// Word 3 is "Aceptar" where many rows keep "OK", so code that needs to know which word it has must
// go by the id and not by the text. "Rate" at 123 is the English word; being non-empty it is
// stored like a translation, and the user sees the same text that an empty entry would give
// through the English fallback. "Cierre" at 78 is the closing of the morphological filters and
// "Cerrar" at 119 the command "Close", so the two forms are not interchangeable.
constexpr std::string_view kSpanish[] = {
    "Vista previa", "Original", "Resultado", "Aceptar", "Cancelar", "Bloquear vista previa",
    "Copiar resultado al original", "Contraste", "Brillo", "Tono",
    // 10
    "Saturación", "Valor", "Color base", "Color nuevo", "Luminosidad", "Rojo", "Verde", "Azul",
    "Valores del filtro", "Preajustes",
    // 20
    "Divisor", "Cargar", "Guardar", "Ecualización", "Umbral", "Ecualizar", "Histograma", "Gris",
    "Luz", "Izquierda",
    // 30
    "Arriba", "Ancho", "Alto", "Color", "Cantidad de la imagen original", "Lente", "Refracción",
    "Vista previa de parámetros", "Calidad", "Método DCT",
    // 40
    "Factor de suavizado", "Escala de grises", "Huffman óptimo", "Tamaño original",
    "Tamaño comprimido", "Avanzado", "Progresivo", "Compresión", "Índice de imagen", "Fotométrica",
    // 50
    "Información del documento escaneado", "Nombre", "Descripción", "Nombre de página",
    "Número de página", "de", "Posición horiz. (pulgadas)", "Posición vert. (pulgadas)", "Colores",
    "Transparente",
    // 60
    "Color transparente", "Entrelazado", "Fondo", "Posición horiz.", "Posición vert.",
    "Tiempo de retardo", "Filtro", "Onda", "Amplitud", "Longitud de onda",
    // 70
    "Fase", "Reflectante", "Filtro de usuario", "Filtros morfológicos", "Tamaño de ventana",
    "Máximo", "Mínimo", "Apertura", "Cierre", "Girar",
    // 80
    "Voltear", "Horizontal", "Vertical", "Imagen en el dominio de la frecuencia",
    "Seleccione la región a limpiar", "Borrar", "Restablecer", "Animar", "Cargar filtro",
    "Guardar filtro",
    // 90
    "Mapa de relieve", "Imprimir", "Márgenes", "pulgadas", "Derecha", "Abajo", "Posición", "Tamaño",
    "Normal", "Ajustar a la página",
    // 100
    "Estirar a la página", "Tamaño especificado", "Corrección gamma", "Valor",
    "Configurar impresión", "Margen izquierdo", "Margen superior", "Margen derecho",
    "Margen inferior", "Ubicación/tamaño",
    // 110
    "Arriba izquierda", "Arriba centro", "Arriba derecha", "Centro izquierda", "Centro",
    "Centro derecha", "Abajo izquierda", "Abajo centro", "Abajo derecha", "Cerrar",
    // 120
    "Aplicar", "Unidades de medida", "Unidades", "Rate", "Todos los gráficos", "Video for Windows",
    "Archivo", "Mem", "Actualiza automáticamente la vista previa con los cambios seleccionados",
    "Imprimir todo",
    // 130
    "Imprimir selección", "Archivos gráficos comunes", "Todos los archivos", "HSV", "HSL", "RGB",
    "FFT", "Enfocar", "Canales", "píxel",
    // 140
    "fotogramas", "bit", "byte", "dpi", "KB", "Ajustar"};

// "Luminosité" at 8 translates "Brightness", while the English "Luminosity" at 14 is "Luminance"
// here; matching entries by likeness to the English spelling would swap the two. "images" at 140
// stands for "frames" and "octet" at 142 for "byte", though "KB" at 144 keeps the form the other
// rows use. The apostrophe in entries such as "Verrouiller l'aperçu" needs no escape inside a
// double-quoted literal; a double quote within an entry would need a backslash.
constexpr std::string_view kFrench[] = {
    "Aperçu", "Original", "Résultat", "OK", "Annuler", "Verrouiller l'aperçu",
    "Copier le résultat vers l'original", "Contraste", "Luminosité", "Teinte",
    // 10
    "Saturation", "Valeur", "Couleur de base", "Nouvelle couleur", "Luminance", "Rouge", "Vert",
    "Bleu", "Valeurs du filtre", "Préréglages",
    // 20
    "Diviseur", "Charger", "Enregistrer", "Égalisation", "Seuil", "Égaliser", "Histogramme", "Gris",
    "Lumière", "Gauche",
    // 30
    "Haut", "Largeur", "Hauteur", "Couleur", "Quantité de l'image originale", "Lentille",
    "Réfraction", "Aperçu des paramètres", "Qualité", "Méthode DCT",
    // 40
    "Facteur de lissage", "Niveaux de gris", "Huffman optimal", "Taille originale",
    "Taille compressée", "Avancé", "Progressif", "Compression", "Index de l'image", "Photométrie",
    // 50
    "Infos du document numérisé", "Nom", "Description", "Nom de la page", "Numéro de page", "sur",
    "Position horiz. (pouces)", "Position vert. (pouces)", "Couleurs", "Transparent",
    // 60
    "Couleur transparente", "Entrelacé", "Arrière-plan", "Position horiz.", "Position vert.",
    "Délai", "Filtre", "Onde", "Amplitude", "Longueur d'onde",
    // 70
    "Phase", "Réfléchissant", "Filtre utilisateur", "Filtres morphologiques",
    "Taille de la fenêtre", "Maximum", "Minimum", "Ouverture", "Fermeture", "Pivoter",
    // 80
    "Retourner", "Horizontal", "Vertical", "Image dans le domaine fréquentiel",
    "Sélectionnez la région à nettoyer", "Effacer", "Réinitialiser", "Animer", "Charger le filtre",
    "Enregistrer le filtre",
    // 90
    "Carte de relief", "Imprimer", "Marges", "pouces", "Droite", "Bas", "Position", "Taille",
    "Normal", "Ajuster à la page",
    // 100
    "Étirer à la page", "Taille spécifiée", "Correction gamma", "Valeur",
    "Configuration de l'impression", "Marge gauche", "Marge haute", "Marge droite", "Marge basse",
    "Emplacement/taille",
    // 110
    "En haut à gauche", "En haut au centre", "En haut à droite", "Au centre à gauche", "Centre",
    "Au centre à droite", "En bas à gauche", "En bas au centre", "En bas à droite", "Fermer",
    // 120
    "Appliquer", "Unités de mesure", "Unités", "Rate", "Tous les graphiques", "Video for Windows",
    "Fichier", "Mém", "Met à jour automatiquement l'aperçu avec les modifications choisies",
    "Tout imprimer",
    // 130
    "Imprimer la sélection", "Fichiers graphiques courants", "Tous les fichiers", "HSV", "HSL",
    "RGB", "FFT", "Netteté", "Canaux", "pixel",
    // 140
    "images", "bit", "octet", "dpi", "KB", "Ajuster"};

// The wording is Brazilian: "Salvar" at 22, "Filtro do usuário" at 72 and "Arquivo" at 126 are the
// forms used there, and new entries should follow them to keep the row in one voice. "Limpar" at
// 85 is the command "Clear", and the prompt at 84, "Selecione a região a limpar", uses the same
// verb, so a change to one calls for a change to the other. "Inferior" at 95 names the bottom edge
// alone and leads the three bottom positions at 116 to 118.
constexpr std::string_view kPortuguese[] = {
    "Pré-visualização", "Original", "Resultado", "OK", "Cancelar", "Bloquear pré-visualização",
    "Copiar resultado para o original", "Contraste", "Brilho", "Matiz",
    // 10
    "Saturação", "Valor", "Cor base", "Nova cor", "Luminosidade", "Vermelho", "Verde", "Azul",
    "Valores do filtro", "Predefinições",
    // 20
    "Divisor", "Carregar", "Salvar", "Equalização", "Limiar", "Equalizar", "Histograma", "Cinza",
    "Luz", "Esquerda",
    // 30
    "Topo", "Largura", "Altura", "Cor", "Quantidade da imagem original", "Lente", "Refração",
    "Pré-visualização dos parâmetros", "Qualidade", "Método DCT",
    // 40
    "Fator de suavização", "Escala de cinza", "Huffman ótimo", "Tamanho original",
    "Tamanho comprimido", "Avançado", "Progressivo", "Compressão", "Índice da imagem",
    "Fotométrica",
    // 50
    "Informações do documento digitalizado", "Nome", "Descrição", "Nome da página",
    "Número da página", "de", "Posição horiz. (polegadas)", "Posição vert. (polegadas)", "Cores",
    "Transparente",
    // 60
    "Cor transparente", "Entrelaçado", "Fundo", "Posição horiz.", "Posição vert.",
    "Tempo de atraso", "Filtro", "Onda", "Amplitude", "Comprimento de onda",
    // 70
    "Fase", "Reflexivo", "Filtro do usuário", "Filtros morfológicos", "Tamanho da janela", "Máximo",
    "Mínimo", "Abertura", "Fechamento", "Girar",
    // 80
    "Espelhar", "Horizontal", "Vertical", "Imagem no domínio da frequência",
    "Selecione a região a limpar", "Limpar", "Redefinir", "Animar", "Carregar filtro",
    "Salvar filtro",
    // 90
    "Mapa de relevo", "Imprimir", "Margens", "polegadas", "Direita", "Inferior", "Posição",
    "Tamanho", "Normal", "Ajustar à página",
    // 100
    "Esticar à página", "Tamanho especificado", "Correção gama", "Valor", "Configurar impressão",
    "Margem esquerda", "Margem superior", "Margem direita", "Margem inferior", "Local/tamanho",
    // 110
    "Superior esquerdo", "Superior central", "Superior direito", "Centro esquerdo", "Centro",
    "Centro direito", "Inferior esquerdo", "Inferior central", "Inferior direito", "Fechar",
    // 120
    "Aplicar", "Unidades de medida", "Unidades", "Rate", "Todos os gráficos", "Video for Windows",
    "Arquivo", "Mem", "Atualiza automaticamente a pré-visualização com as alterações selecionadas",
    "Imprimir tudo",
    // 130
    "Imprimir seleção", "Arquivos gráficos comuns", "Todos os arquivos", "HSV", "HSL", "RGB", "FFT",
    "Nitidez", "Canais", "pixel",
    // 140
    "quadros", "bit", "byte", "dpi", "KB", "Ajustar"};

// "Κλείσιμο" occurs twice, at 78 for the morphological closing and at 119 for "Close". A search
// from text back to id would be ambiguous here, so the id has to remain the key. The size of a
// string_view counts bytes and not letters: in UTF-8 each Greek letter takes two, which makes the
// three letters of "Φως" at 28 a view of size 6. Buffers or column widths must not be derived from
// it as if it were a letter count. Words 125 and 133 to 136 stay in Latin script.
constexpr std::string_view kGreek[] = {
    "Προεπισκόπηση", "Αρχική", "Αποτέλεσμα", "Εντάξει", "Άκυρο", "Κλείδωμα προεπισκόπησης",
    "Αντιγραφή αποτελέσματος στην αρχική", "Αντίθεση", "Φωτεινότητα", "Απόχρωση",
    // 10
    "Κορεσμός", "Τιμή", "Βασικό χρώμα", "Νέο χρώμα", "Φωταύγεια", "Κόκκινο", "Πράσινο", "Μπλε",
    "Τιμές φίλτρου", "Προεπιλογές",
    // 20
    "Διαιρέτης", "Φόρτωση", "Αποθήκευση", "Εξισορρόπηση", "Κατώφλι", "Εξισορρόπησε", "Ιστόγραμμα",
    "Γκρι", "Φως", "Αριστερά",
    // 30
    "Πάνω", "Πλάτος", "Ύψος", "Χρώμα", "Ποσότητα αρχικής εικόνας", "Φακός", "Διάθλαση",
    "Προεπισκόπηση παραμέτρων", "Ποιότητα", "Μέθοδος DCT",
    // 40
    "Συντελεστής εξομάλυνσης", "Κλίμακα του γκρι", "Βέλτιστο Huffman", "Αρχικό μέγεθος",
    "Συμπιεσμένο μέγεθος", "Για προχωρημένους", "Προοδευτική", "Συμπίεση", "Δείκτης εικόνας",
    "Φωτομετρική",
    // 50
    "Πληροφορίες σαρωμένου εγγράφου", "Όνομα", "Περιγραφή", "Όνομα σελίδας", "Αριθμός σελίδας",
    "από", "Οριζ. θέση (ίντσες)", "Κατακ. θέση (ίντσες)", "Χρώματα", "Διαφανές",
    // 60
    "Διαφανές χρώμα", "Πεπλεγμένη", "Φόντο", "Οριζ. θέση", "Κατακ. θέση", "Χρόνος καθυστέρησης",
    "Φίλτρο", "Κύμα", "Εύρος ταλάντωσης", "Μήκος κύματος",
    // 70
    "Φάση", "Ανακλαστικό", "Φίλτρο χρήστη", "Μορφολογικά φίλτρα", "Μέγεθος παραθύρου", "Μέγιστο",
    "Ελάχιστο", "Άνοιγμα", "Κλείσιμο", "Περιστροφή",
    // 80
    "Αναστροφή", "Οριζόντια", "Κατακόρυφα", "Εικόνα στο πεδίο συχνοτήτων",
    "Επιλέξτε την περιοχή προς καθαρισμό", "Καθαρισμός", "Επαναφορά", "Κίνηση", "Φόρτωση φίλτρου",
    "Αποθήκευση φίλτρου",
    // 90
    "Χάρτης ανάγλυφου", "Εκτύπωση", "Περιθώρια", "ίντσες", "Δεξιά", "Κάτω", "Θέση", "Μέγεθος",
    "Κανονικό", "Προσαρμογή στη σελίδα",
    // 100
    "Επέκταση στη σελίδα", "Καθορισμένο μέγεθος", "Διόρθωση γάμμα", "Τιμή", "Ρύθμιση εκτύπωσης",
    "Αριστερό περιθώριο", "Επάνω περιθώριο", "Δεξί περιθώριο", "Κάτω περιθώριο", "Θέση/μέγεθος",
    // 110
    "Πάνω αριστερά", "Πάνω κέντρο", "Πάνω δεξιά", "Κέντρο αριστερά", "Κέντρο", "Κέντρο δεξιά",
    "Κάτω αριστερά", "Κάτω κέντρο", "Κάτω δεξιά", "Κλείσιμο",
    // 120
    "Εφαρμογή", "Μονάδες μέτρησης", "Μονάδες", "Rate", "Όλα τα γραφικά", "Video for Windows",
    "Αρχείο", "Μνήμ.", "Ενημερώνει αυτόματα την προεπισκόπηση με τις αλλαγές που επιλέξατε",
    "Εκτύπωση όλων",
    // 130
    "Εκτύπωση επιλεγμένων", "Κοινά αρχεία γραφικών", "Όλα τα αρχεία", "HSV", "HSL", "RGB", "FFT",
    "Όξυνση", "Κανάλια", "εικονοστοιχείο",
    // 140
    "καρέ", "bit", "byte", "dpi", "KB", "Προσαρμογή"};

// The sides at 29, 30, 94 and 95 are adverbs, "Слева", "Сверху", "Справа" and "Снизу", and the
// corner names are built from them, such as "Сверху слева" at 110. The margins at 105 to 108 need
// adjectives that agree with their noun, "Левое поле" for the left one. Joining single words at
// run time would therefore give wrong grammar, which the separate ids for whole phrases avoid. For
// the same reason a changed term has to be corrected in each phrase by hand.
constexpr std::string_view kRussian[] = {
    "Просмотр", "Оригинал", "Результат", "ОК", "Отмена", "Блокировать просмотр",
    "Копировать результат в оригинал", "Контраст", "Яркость", "Тон",
    // 10
    "Насыщенность", "Значение", "Базовый цвет", "Новый цвет", "Светимость", "Красный", "Зелёный",
    "Синий", "Значения фильтра", "Предустановки",
    // 20
    "Делитель", "Загрузить", "Сохранить", "Выравнивание", "Порог", "Выровнять", "Гистограмма",
    "Серый", "Свет", "Слева",
    // 30
    "Сверху", "Ширина", "Высота", "Цвет", "Доля исходного изображения", "Линза", "Преломление",
    "Просмотр параметров", "Качество", "Метод DCT",
    // 40
    "Коэффициент сглаживания", "Оттенки серого", "Оптимальный Хаффман", "Исходный размер",
    "Сжатый размер", "Дополнительно", "Прогрессивный", "Сжатие", "Индекс изображения", "Фотометрия",
    // 50
    "Сведения о сканированном документе", "Имя", "Описание", "Имя страницы", "Номер страницы", "из",
    "Позиция по гориз. (дюймы)", "Позиция по верт. (дюймы)", "Цвета", "Прозрачный",
    // 60
    "Прозрачный цвет", "Чересстрочный", "Фон", "Позиция по гориз.", "Позиция по верт.",
    "Время задержки", "Фильтр", "Волна", "Амплитуда", "Длина волны",
    // 70
    "Фаза", "Отражение", "Пользовательский фильтр", "Морфологические фильтры", "Размер окна",
    "Максимум", "Минимум", "Размыкание", "Замыкание", "Повернуть",
    // 80
    "Отразить", "По горизонтали", "По вертикали", "Изображение в частотной области",
    "Выберите область для очистки", "Очистить", "Сбросить", "Анимировать", "Загрузить фильтр",
    "Сохранить фильтр",
    // 90
    "Карта рельефа", "Печать", "Поля", "дюймы", "Справа", "Снизу", "Положение", "Размер", "Обычный",
    "По размеру страницы",
    // 100
    "Растянуть на страницу", "Заданный размер", "Гамма-коррекция", "Значение", "Настройка печати",
    "Левое поле", "Верхнее поле", "Правое поле", "Нижнее поле", "Положение/размер",
    // 110
    "Сверху слева", "Сверху по центру", "Сверху справа", "По центру слева", "По центру",
    "По центру справа", "Снизу слева", "Снизу по центру", "Снизу справа", "Закрыть",
    // 120
    "Применить", "Единицы измерения", "Единицы", "Коэффициент", "Все изображения",
    "Video for Windows", "Файл", "Пам.",
    "Автоматически обновляет просмотр с выбранными изменениями", "Печатать всё",
    // 130
    "Печатать выбранное", "Основные графические файлы", "Все файлы", "HSV", "HSL", "RGB", "FFT",
    "Резкость", "Каналы", "пиксель",
    // 140
    "кадры", "бит", "байт", "dpi", "KB", "Вписать"};

// "Voorbeeld" at 0 is also part of words 5, 37 and 128, so a different term for the preview has to
// reach all four entries. Some entries look untranslated but are ordinary Dutch words: "Lens" at
// 35, "Filter" at 66 and "Opening" at 77. Accented letters take more than one byte in UTF-8, so
// "Reliëfkaart" at 90 has 11 letters and a size of 12 when its "ë" is a single code point. Cutting
// such a text at a byte position could split the letter.
constexpr std::string_view kDutch[] = {
    "Voorbeeld", "Origineel", "Resultaat", "OK", "Annuleren", "Voorbeeld op slot",
    "Resultaat naar origineel kopiëren", "Contrast", "Helderheid", "Tint",
    // 10
    "Verzadiging", "Waarde", "Basiskleur", "Nieuwe kleur", "Lichtsterkte", "Rood", "Groen", "Blauw",
    "Filterwaarden", "Voorinstellingen",
    // 20
    "Deler", "Laden", "Opslaan", "Egalisatie", "Drempel", "Egaliseren", "Histogram", "Grijs",
    "Licht", "Links",
    // 30
    "Boven", "Breedte", "Hoogte", "Kleur", "Aandeel origineel beeld", "Lens", "Breking",
    "Parameters Voorbeeld", "Kwaliteit", "DCT-methode",
    // 40
    "Afvlakfactor", "Grijswaarden", "Optimale Huffman", "Originele grootte",
    "Gecomprimeerde grootte", "Geavanceerd", "Progressief", "Inpakken", "Beeldindex",
    "Fotometrisch",
    // 50
    "Info gescand document", "Naam", "Beschrijving", "Paginanaam", "Paginanummer", "van",
    "Horiz. positie (inch)", "Vert. positie (inch)", "Kleuren", "Transparant",
    // 60
    "Transparante kleur", "Geïnterlinieerd", "Achtergrond", "Horiz. positie", "Vert. positie",
    "Vertraging", "Filter", "Golf", "Amplitude", "Golflengte",
    // 70
    "Fase", "Reflecterend", "Gebruikersfilter", "Morfologische filters", "Venstergrootte",
    "Maximum", "Minimum", "Opening", "Sluiting", "Roteren",
    // 80
    "Spiegelen", "Horizontaal", "Verticaal", "Beeld in frequentiedomein",
    "Selecteer het gebied om te reinigen", "Wissen", "Herstellen", "Animeren", "Filter laden",
    "Filter opslaan",
    // 90
    "Reliëfkaart", "Afdrukken", "Marges", "inch", "Rechts", "Onder", "Positie", "Grootte",
    "Normaal", "Passend op pagina",
    // 100
    "Uitrekken tot pagina", "Opgegeven grootte", "Gammacorrectie", "Waarde", "Afdrukinstelling",
    "Linkermarge", "Bovenmarge", "Rechtermarge", "Ondermarge", "Locatie/grootte",
    // 110
    "Linksboven", "Midden boven", "Rechtsboven", "Midden links", "Midden", "Midden rechts",
    "Linksonder", "Midden onder", "Rechtsonder", "Sluiten",
    // 120
    "Toepassen", "Maateenheden", "Eenheden", "Rate", "Alle afbeeldingen", "Video for Windows",
    "Bestand", "Geh.", "Werkt het voorbeeld automatisch bij met de gekozen wijzigingen",
    "Alles afdrukken",
    // 130
    "Selectie afdrukken", "Gangbare afbeeldingsbestanden", "Alle bestanden", "HSV", "HSL", "RGB",
    "FFT", "Verscherpen", "Kanalen", "pixel",
    // 140
    "frames", "bit", "byte", "dpi", "KB", "Passend"};

// "Min." at 127 shortens "minne", memory, and has nothing to do with "Minimum" at 76; the English
// entry there is "Mem". One stem serves two English terms: "Utjämning" at 23 is the equalization,
// but "Utjämningsfaktor" at 40 is the smoothing factor, so replacing the stem throughout the row
// would change both. "Läs in" at 21 is a verb of two words and comes back in "Läs in filter" at
// 88. Entries may hold blanks; the comma between the literals is what separates them.
constexpr std::string_view kSwedish[] = {
    "Förhandsgranskning", "Original", "Resultat", "OK", "Avbryt", "Lås förhandsgranskning",
    "Kopiera resultat till original", "Kontrast", "Ljusstyrka", "Nyans",
    // 10
    "Mättnad", "Värde", "Grundfärg", "Ny färg", "Luminans", "Röd", "Grön", "Blå", "Filtervärden",
    "Förinställningar",
    // 20
    "Divisor", "Läs in", "Spara", "Utjämning", "Tröskel", "Utjämna", "Histogram", "Grå", "Ljus",
    "Vänster",
    // 30
    "Överkant", "Bredd", "Höjd", "Färg", "Originalbildens andel", "Lins", "Brytning",
    "Förhandsgranskning av parametrar", "Kvalitet", "DCT-metod",
    // 40
    "Utjämningsfaktor", "Gråskala", "Optimal Huffman", "Originalstorlek", "Komprimerad storlek",
    "Avancerat", "Progressiv", "Komprimering", "Bildindex", "Fotometrisk",
    // 50
    "Info om skannat dokument", "Namn", "Beskrivning", "Sidnamn", "Sidnummer", "av",
    "Horis. position (tum)", "Vert. position (tum)", "Färger", "Genomskinlig",
    // 60
    "Genomskinlig färg", "Sammanflätad", "Bakgrund", "Horis. position", "Vert. position",
    "Fördröjning", "Filter", "Våg", "Amplitud", "Våglängd",
    // 70
    "Fas", "Reflekterande", "Användarfilter", "Morfologiska filter", "Fönsterstorlek", "Maximum",
    "Minimum", "Öppning", "Slutning", "Rotera",
    // 80
    "Vänd", "Horisontell", "Vertikal", "Bild i frekvensdomänen", "Markera området som ska rensas",
    "Rensa", "Återställ", "Animera", "Läs in filter", "Spara filter",
    // 90
    "Reliefkarta", "Skriv ut", "Marginaler", "tum", "Höger", "Nederkant", "Position", "Storlek",
    "Normal", "Anpassa till sidan",
    // 100
    "Sträck ut till sidan", "Angiven storlek", "Gammakorrigering", "Värde", "Utskriftsformat",
    "Vänstermarginal", "Övre marginal", "Högermarginal", "Nedre marginal", "Plats/storlek",
    // 110
    "Överst till vänster", "Överst i mitten", "Överst till höger", "Mitten till vänster", "Mitten",
    "Mitten till höger", "Nederst till vänster", "Nederst i mitten", "Nederst till höger", "Stäng",
    // 120
    "Verkställ", "Måttenheter", "Enheter", "Förhållande", "Alla bilder", "Video for Windows", "Fil",
    "Min.", "Uppdaterar förhandsgranskningen automatiskt med de ändringar du valt", "Skriv ut alla",
    // 130
    "Skriv ut markerade", "Vanliga bildfiler", "Alla filer", "HSV", "HSL", "RGB", "FFT", "Skärpa",
    "Kanaler", "pixel",
    // 140
    "bildrutor", "bit", "byte", "dpi", "KB", "Anpassa"};

// Word 123 has no Polish entry.
constexpr std::string_view kPolish[] = {
    "Podgląd", "Oryginał", "Wynik", "OK", "Anuluj", "Zablokuj podgląd", "Kopiuj wynik do oryginału",
    "Kontrast", "Jasność", "Odcień",
    // 10
    "Nasycenie", "Wartość", "Kolor bazowy", "Nowy kolor", "Luminancja", "Czerwony", "Zielony",
    "Niebieski", "Wartości filtra", "Ustawienia wstępne",
    // 20
    "Dzielnik", "Wczytaj", "Zapisz", "Wyrównanie", "Próg", "Wyrównaj", "Histogram", "Szary",
    "Światło", "Lewo",
    // 30
    "Góra", "Szerokość", "Wysokość", "Kolor", "Udział oryginalnego obrazu", "Soczewka", "Załamanie",
    "Podgląd parametrów", "Jakość", "Metoda DCT",
    // 40
    "Współczynnik wygładzania", "Skala szarości", "Optymalny Huffman", "Rozmiar oryginalny",
    "Rozmiar po kompresji", "Zaawansowane", "Progresywny", "Kompresja", "Indeks obrazu",
    "Fotometria",
    // 50
    "Informacje o zeskanowanym dokumencie", "Nazwa", "Opis", "Nazwa strony", "Numer strony", "z",
    "Poz. pozioma (cale)", "Poz. pionowa (cale)", "Kolory", "Przezroczysty",
    // 60
    "Kolor przezroczysty", "Z przeplotem", "Tło", "Poz. pozioma", "Poz. pionowa", "Czas opóźnienia",
    "Filtr", "Fala", "Amplituda", "Długość fali",
    // 70
    "Faza", "Odbijający", "Filtr użytkownika", "Filtry morfologiczne", "Rozmiar okna", "Maksimum",
    "Minimum", "Otwarcie", "Zamknięcie", "Obróć",
    // 80
    "Odwróć", "Poziomo", "Pionowo", "Obraz w dziedzinie częstotliwości",
    "Zaznacz obszar do oczyszczenia", "Wyczyść", "Resetuj", "Animuj", "Wczytaj filtr",
    "Zapisz filtr",
    // 90
    "Mapa wypukłości", "Drukuj", "Marginesy", "cale", "Prawo", "Dół", "Położenie", "Rozmiar",
    "Normalny", "Dopasuj do strony",
    // 100
    "Rozciągnij na stronę", "Podany rozmiar", "Korekcja gamma", "Wartość", "Ustawienia wydruku",
    "Lewy margines", "Górny margines", "Prawy margines", "Dolny margines", "Położenie/rozmiar",
    // 110
    "Lewy górny", "Górny środek", "Prawy górny", "Lewy środek", "Środek", "Prawy środek",
    "Lewy dolny", "Dolny środek", "Prawy dolny", "Zamknij",
    // 120
    "Zastosuj", "Jednostki miary", "Jednostki", "", "Wszystkie obrazy", "Video for Windows", "Plik",
    "Pam.", "Automatycznie aktualizuje podgląd o wybrane zmiany", "Drukuj wszystko",
    // 130
    "Drukuj zaznaczone", "Popularne pliki graficzne", "Wszystkie pliki", "HSV", "HSL", "RGB", "FFT",
    "Wyostrz", "Kanały", "piksel",
    // 140
    "klatki", "bit", "bajt", "dpi", "KB", "Dopasuj"};

// Words 11 and 103 share one text in English but not here: "明度" is the value that goes with the
// hue "色相" at 9 and the saturation "彩度" at 10, while "値" is a value in general. "均等化" at 23 and
// "均等化する" at 25 differ by the ending that makes the second a verb. Each kana or kanji takes three
// bytes in UTF-8, so "左" at 29 is one character with size 3. The sentence at 128 has no blanks, so
// code that wraps lines at blanks finds no place to break it.
constexpr std::string_view kJapanese[] = {
    "プレビュー", "オリジナル", "結果", "決定", "キャンセル", "プレビューをロック",
    "結果をオリジナルにコピー", "コントラスト", "明るさ", "色相",
    // 10
    "彩度", "明度", "基本色", "新しい色", "輝度", "赤", "緑", "青", "フィルター値", "プリセット",
    // 20
    "除数", "読み込み", "保存", "均等化", "しきい値", "均等化する", "ヒストグラム", "グレー", "光",
    "左",
    // 30
    "上", "幅", "高さ", "色", "元画像の割合", "レンズ", "屈折", "パラメーターのプレビュー", "品質",
    "DCT方式",
    // 40
    "平滑化係数", "グレースケール", "最適ハフマン", "元のサイズ", "圧縮後のサイズ", "詳細設定",
    "プログレッシブ", "圧縮", "画像番号", "フォトメトリック",
    // 50
    "スキャン文書の情報", "名前", "説明", "ページ名", "ページ番号", "中", "水平位置 (インチ)",
    "垂直位置 (インチ)", "色数", "透明",
    // 60
    "透明色", "インターレース", "背景", "水平位置", "垂直位置", "遅延時間", "フィルター", "波",
    "振幅", "波長",
    // 70
    "位相", "反射", "ユーザーフィルター", "モルフォロジーフィルター", "ウィンドウサイズ", "最大",
    "最小", "オープニング", "クロージング", "回転",
    // 80
    "反転", "水平", "垂直", "周波数領域の画像", "消去する領域を選択", "クリア", "リセット",
    "アニメーション", "フィルターを読み込む", "フィルターを保存",
    // 90
    "バンプマップ", "印刷", "余白", "インチ", "右", "下", "位置", "サイズ", "標準",
    "ページに合わせる",
    // 100
    "ページに引き伸ばす", "指定サイズ", "ガンマ補正", "値", "印刷設定", "左余白", "上余白",
    "右余白", "下余白", "位置/サイズ",
    // 110
    "左上", "中央上", "右上", "左中央", "中央", "右中央", "左下", "中央下", "右下", "閉じる",
    // 120
    "適用", "測定単位", "単位", "比率", "すべての画像", "Video for Windows", "ファイル", "メモリ",
    "選択した変更でプレビューを自動的に更新します", "すべて印刷",
    // 130
    "選択部分を印刷", "一般的な画像ファイル", "すべてのファイル", "HSV", "HSL", "RGB", "FFT",
    "シャープ", "チャンネル", "ピクセル",
    // 140
    "フレーム", "ビット", "バイト", "dpi", "KB", "合わせる"};

// The single letter "z" at 55 is the whole entry, the preposition for "of", as in the Polish row.
// In the nine positions at 110 to 118 the horizontal side comes first, "Vlevo nahoře" for the top
// left, but the two middle ones at 111 and 117 begin with the vertical side, "Nahoře uprostřed"
// and "Dole uprostřed". "Světlost" at 14 is the luminosity and "Světlo" at 28 the light; the
// spellings are so close that a slip between them is easy to miss, and the compile-time count
// can't notice it.
constexpr std::string_view kCzech[] = {
    "Náhled", "Originál", "Výsledek", "OK", "Storno", "Zamknout náhled",
    "Kopírovat výsledek do originálu", "Kontrast", "Jas", "Odstín",
    // 10
    "Sytost", "Hodnota", "Základní barva", "Nová barva", "Světlost", "Červená", "Zelená", "Modrá",
    "Hodnoty filtru", "Předvolby",
    // 20
    "Dělitel", "Načíst", "Uložit", "Vyrovnání", "Práh", "Vyrovnat", "Histogram", "Šedá", "Světlo",
    "Vlevo",
    // 30
    "Nahoře", "Šířka", "Výška", "Barva", "Podíl původního obrázku", "Čočka", "Lom",
    "Náhled parametrů", "Kvalita", "Metoda DCT",
    // 40
    "Faktor vyhlazení", "Stupně šedi", "Optimální Huffman", "Původní velikost",
    "Komprimovaná velikost", "Pokročilé", "Progresivní", "Komprese", "Index obrázku", "Fotometrie",
    // 50
    "Informace o naskenovaném dokumentu", "Název", "Popis", "Název stránky", "Číslo stránky", "z",
    "Vodor. poloha (palce)", "Svis. poloha (palce)", "Barvy", "Průhledný",
    // 60
    "Průhledná barva", "Prokládaný", "Pozadí", "Vodor. poloha", "Svis. poloha", "Doba zpoždění",
    "Filtr", "Vlna", "Amplituda", "Vlnová délka",
    // 70
    "Fáze", "Odrazný", "Uživatelský filtr", "Morfologické filtry", "Velikost okna", "Maximum",
    "Minimum", "Otevření", "Uzavření", "Otočit",
    // 80
    "Převrátit", "Vodorovně", "Svisle", "Obraz ve frekvenční oblasti", "Vyberte oblast k vyčištění",
    "Vymazat", "Obnovit", "Animovat", "Načíst filtr", "Uložit filtr",
    // 90
    "Reliéfní mapa", "Tisk", "Okraje", "palce", "Vpravo", "Dole", "Poloha", "Velikost", "Normální",
    "Přizpůsobit stránce",
    // 100
    "Roztáhnout na stránku", "Zadaná velikost", "Korekce gama", "Hodnota", "Nastavení tisku",
    "Levý okraj", "Horní okraj", "Pravý okraj", "Dolní okraj", "Umístění/velikost",
    // 110
    "Vlevo nahoře", "Nahoře uprostřed", "Vpravo nahoře", "Vlevo uprostřed", "Uprostřed",
    "Vpravo uprostřed", "Vlevo dole", "Dole uprostřed", "Vpravo dole", "Zavřít",
    // 120
    "Použít", "Měrné jednotky", "Jednotky", "Poměr", "Všechny obrázky", "Video for Windows",
    "Soubor", "Pam.", "Automaticky aktualizuje náhled podle zvolených změn", "Tisknout vše",
    // 130
    "Tisknout vybrané", "Běžné grafické soubory", "Všechny soubory", "HSV", "HSL", "RGB", "FFT",
    "Zostřit", "Kanály", "pixel",
    // 140
    "snímky", "bit", "bajt", "dpi", "KB", "Přizpůsobit"};

// The "/" at 55 is a real entry in the place of "of", a relation Finnish marks with case endings
// and not with a separate word. It must not be emptied: an empty text is skipped and the lookup
// would answer the English "of". "Ylä" at 30 and "Ala" at 95 are the forms that begin compounds,
// as in "Ylämarginaali" at 106 and "Alamarginaali" at 108. Stems change as well: "Suodin" at 66
// becomes "suotimet" at 73, so a text search for the first misses the second.
constexpr std::string_view kFinnish[] = {
    "Esikatselu", "Alkuperäinen", "Tulos", "OK", "Peruuta", "Lukitse esikatselu",
    "Kopioi tulos alkuperäiseen", "Kontrasti", "Kirkkaus", "Sävy",
    // 10
    "Kylläisyys", "Arvo", "Perusväri", "Uusi väri", "Valoisuus", "Punainen", "Vihreä", "Sininen",
    "Suodinarvot", "Esiasetukset",
    // 20
    "Jakaja", "Lataa", "Tallenna", "Tasoitus", "Kynnys", "Tasoita", "Histogrammi", "Harmaa", "Valo",
    "Vasen",
    // 30
    "Ylä", "Leveys", "Korkeus", "Väri", "Alkuperäisen kuvan osuus", "Linssi", "Taittuminen",
    "Parametrien esikatselu", "Laatu", "DCT-menetelmä",
    // 40
    "Pehmennyskerroin", "Harmaasävy", "Optimaalinen Huffman", "Alkuperäinen koko", "Pakattu koko",
    "Lisäasetukset", "Progressiivinen", "Pakkaus", "Kuvan indeksi", "Fotometrinen",
    // 50
    "Skannatun asiakirjan tiedot", "Nimi", "Kuvaus", "Sivun nimi", "Sivunumero", "/",
    "Vaakasijainti (tuumaa)", "Pystysijainti (tuumaa)", "Värit", "Läpinäkyvä",
    // 60
    "Läpinäkyvä väri", "Lomitettu", "Tausta", "Vaakasijainti", "Pystysijainti", "Viive", "Suodin",
    "Aalto", "Amplitudi", "Aallonpituus",
    // 70
    "Vaihe", "Heijastava", "Käyttäjän suodin", "Morfologiset suotimet", "Ikkunan koko", "Maksimi",
    "Minimi", "Avaus", "Sulkeuma", "Kierrä",
    // 80
    "Käännä", "Vaakasuora", "Pystysuora", "Taajuustason kuva", "Valitse puhdistettava alue",
    "Tyhjennä", "Palauta", "Animoi", "Lataa suodin", "Tallenna suodin",
    // 90
    "Kohokartta", "Tulosta", "Marginaalit", "tuumaa", "Oikea", "Ala", "Sijainti", "Koko",
    "Normaali", "Sovita sivulle",
    // 100
    "Venytä sivulle", "Määritetty koko", "Gammakorjaus", "Arvo", "Tulostusasetukset",
    "Vasen marginaali", "Ylämarginaali", "Oikea marginaali", "Alamarginaali", "Sijainti/koko",
    // 110
    "Ylhäällä vasemmalla", "Ylhäällä keskellä", "Ylhäällä oikealla", "Keskellä vasemmalla",
    "Keskellä", "Keskellä oikealla", "Alhaalla vasemmalla", "Alhaalla keskellä",
    "Alhaalla oikealla", "Sulje",
    // 120
    "Käytä", "Mittayksiköt", "Yksiköt", "Suhde", "Kaikki kuvat", "Video for Windows", "Tiedosto",
    "Muist.", "Päivittää esikatselun automaattisesti valitsemillasi muutoksilla", "Tulosta kaikki",
    // 130
    "Tulosta valitut", "Yleiset kuvatiedostot", "Kaikki tiedostot", "HSV", "HSL", "RGB", "FFT",
    "Terävöitä", "Kanavat", "pikseli",
    // 140
    "ruutua", "bitti", "tavu", "dpi", "KB", "Sovita"};

// The script runs from right to left, and an editor may show neighbouring entries in another
// visual order than the one stored; the index follows the stored order. Word 128 consists of three
// adjacent literals without commas, which the compiler joins into one entry; a comma between them
// would add an entry and fail the check in Row. Words such as the first one contain an invisible
// zero-width non-joiner that belongs to the spelling, so a tool that strips invisible characters
// would alter the text.
constexpr std::string_view kFarsi[] = {
    "پیش‌نمایش", "اصلی", "نتیجه", "تأیید", "لغو", "قفل پیش‌نمایش",
    "کپی نتیجه در اصلی", "کنتراست", "روشنایی", "فام",
    // 10
    "اشباع", "مقدار", "رنگ پایه", "رنگ جدید", "درخشندگی", "قرمز", "سبز", "آبی", "مقادیر فیلتر",
    "پیش‌تنظیم‌ها",
    // 20
    "مقسوم‌علیه", "بارگذاری", "ذخیره", "یکنواخت‌سازی", "آستانه",
    "یکنواخت کن", "هیستوگرام", "خاکستری", "نور", "چپ",
    // 30
    "بالا", "عرض", "ارتفاع", "رنگ", "سهم تصویر اصلی", "عدسی", "شکست نور",
    "پیش‌نمایش پارامترها", "کیفیت", "روش DCT",
    // 40
    "ضریب هموارسازی", "مقیاس خاکستری", "هافمن بهینه", "اندازه اصلی", "اندازه فشرده", "پیشرفته",
    "تدریجی", "فشرده‌سازی", "شماره تصویر", "فتومتریک",
    // 50
    "اطلاعات سند اسکن‌شده", "نام", "توضیحات", "نام صفحه", "شماره صفحه", "از",
    "موقعیت افقی (اینچ)", "موقعیت عمودی (اینچ)", "رنگ‌ها", "شفاف",
    // 60
    "رنگ شفاف", "میان‌گذاری‌شده", "پس‌زمینه", "موقعیت افقی",
    "موقعیت عمودی", "زمان تأخیر", "فیلتر", "موج", "دامنه", "طول موج",
    // 70
    "فاز", "بازتابی", "فیلتر کاربر", "فیلترهای ریخت‌شناسی", "اندازه پنجره",
    "بیشینه", "کمینه", "گشایش", "بستار", "چرخش",
    // 80
    "قرینه", "افقی", "عمودی", "تصویر در حوزه فرکانس",
    "ناحیه‌ای را برای پاک‌سازی انتخاب کنید", "پاک کردن",
    "بازنشانی", "متحرک‌سازی", "بارگذاری فیلتر", "ذخیره فیلتر",
    // 90
    "نقشه برجستگی", "چاپ", "حاشیه‌ها", "اینچ", "راست", "پایین", "موقعیت", "اندازه", "عادی",
    "متناسب با صفحه",
    // 100
    "کشیدن تا صفحه", "اندازه مشخص", "تصحیح گاما", "مقدار", "تنظیم چاپ", "حاشیه چپ", "حاشیه بالا",
    "حاشیه راست", "حاشیه پایین", "مکان/اندازه",
    // 110
    "بالا چپ", "بالا وسط", "بالا راست", "وسط چپ", "وسط", "وسط راست", "پایین چپ", "پایین وسط",
    "پایین راست", "بستن",
    // 120
    "اعمال", "واحدهای اندازه‌گیری", "واحدها", "نسبت", "همه تصاویر",
    "Video for Windows", "فایل", "حافظه",
    "پیش‌نمایش را با تغییرات انتخاب‌شده به‌طور خودکار "
    "به‌روز "
    "می‌کند",
    "چاپ همه",
    // 130
    "چاپ انتخاب‌شده‌ها", "فایل‌های گرافیکی رایج",
    "همه فایل‌ها", "HSV", "HSL", "RGB", "FFT", "تیز کردن", "کانال‌ها", "پیکسل",
    // 140
    "فریم", "بیت", "بایت", "dpi", "KB", "تناسب"};

// Simplified characters. The names at 77 and 78, "开运算" and "闭运算", both carry the word for an
// operation, which keeps the morphological closing apart from the command "关闭" at 119. Words 11
// and 103 differ, "明度" for the colour component and "值" for a value in general. "载入" at 21 and
// "保存" at 22 return in the filter commands at 88 and 89, so those pairs should change together.
// With ASCII letters and a blank mixed in, "DCT 方法" at 39 measures 3 + 1 + 6 = 10 bytes in UTF-8.
constexpr std::string_view kChinese[] = {
    "预览", "原图", "效果图", "确定", "取消", "锁定预览", "将效果复制到原图", "对比度", "亮度",
    "色调",
    // 10
    "饱和度", "明度", "基色", "新颜色", "发光度", "红", "绿", "蓝", "滤镜值", "预设",
    // 20
    "除数", "载入", "保存", "均衡化", "阈值", "均衡", "直方图", "灰色", "光照", "左",
    // 30
    "上", "宽度", "高度", "颜色", "原图比例", "透镜", "折射", "参数预览", "质量", "DCT 方法",
    // 40
    "平滑系数", "灰度", "优化哈夫曼", "原始大小", "压缩后大小", "高级", "渐进", "压缩", "图像索引",
    "光度解释",
    // 50
    "扫描文档信息", "名称", "描述", "页名", "页码", "共", "水平位置 (英寸)", "垂直位置 (英寸)",
    "颜色数", "透明",
    // 60
    "透明色", "隔行扫描", "背景", "水平位置", "垂直位置", "延迟时间", "滤镜", "波浪", "振幅",
    "波长",
    // 70
    "相位", "反射", "自定义滤镜", "形态学滤镜", "窗口大小", "最大值", "最小值", "开运算", "闭运算",
    "旋转",
    // 80
    "翻转", "水平", "垂直", "频域图像", "选择要清除的区域", "清除", "重置", "动画", "载入滤镜",
    "保存滤镜",
    // 90
    "凹凸贴图", "打印", "页边距", "英寸", "右", "下", "位置", "大小", "正常", "适合页面",
    // 100
    "拉伸到页面", "指定大小", "伽马校正", "值", "打印设置", "左边距", "上边距", "右边距", "下边距",
    "位置/大小",
    // 110
    "左上", "中上", "右上", "左中", "居中", "右中", "左下", "中下", "右下", "关闭",
    // 120
    "应用", "度量单位", "单位", "比率", "所有图形", "Video for Windows", "文件", "内存",
    "根据所选更改自动更新预览", "全部打印",
    // 130
    "打印所选", "常用图形文件", "所有文件", "HSV", "HSL", "RGB", "FFT", "锐化", "通道", "像素",
    // 140
    "帧", "位", "字节", "dpi", "KB", "适合"};

// Not a character-by-character conversion of the Simplified row, since the terms differ as well:
// saving at 22 is "儲存" against "保存", the threshold at 24 "臨界值" against "阈值", and printing at 91
// "列印" against "打印". One word even changes its meaning: "文件" is the file at 126 in the Simplified
// row, but here it is the document in "掃描文件資訊" at 50, and the file is "檔案". Running a converter
// over the other row would therefore put wrong terms into this one. Entries with the same
// characters, such as "取消" at 4, are still held twice.
constexpr std::string_view kChineseTraditional[] = {
    "預覽", "原圖", "效果圖", "確定", "取消", "鎖定預覽", "將效果複製到原圖", "對比度", "亮度",
    "色調",
    // 10
    "飽和度", "明度", "基色", "新顏色", "發光度", "紅", "綠", "藍", "濾鏡值", "預設",
    // 20
    "除數", "載入", "儲存", "均衡化", "臨界值", "均衡", "直方圖", "灰色", "光照", "左",
    // 30
    "上", "寬度", "高度", "顏色", "原圖比例", "透鏡", "折射", "參數預覽", "品質", "DCT 方法",
    // 40
    "平滑係數", "灰階", "最佳化霍夫曼", "原始大小", "壓縮後大小", "進階", "漸進", "壓縮",
    "影像索引", "光度解譯",
    // 50
    "掃描文件資訊", "名稱", "描述", "頁名", "頁碼", "共", "水平位置 (英吋)", "垂直位置 (英吋)",
    "色彩數", "透明",
    // 60
    "透明色", "交錯", "背景", "水平位置", "垂直位置", "延遲時間", "濾鏡", "波浪", "振幅", "波長",
    // 70
    "相位", "反射", "自訂濾鏡", "形態學濾鏡", "視窗大小", "最大值", "最小值", "開運算", "閉運算",
    "旋轉",
    // 80
    "翻轉", "水平", "垂直", "頻域影像", "選擇要清除的區域", "清除", "重設", "動畫", "載入濾鏡",
    "儲存濾鏡",
    // 90
    "凹凸貼圖", "列印", "邊界", "英吋", "右", "下", "位置", "大小", "正常", "符合頁面",
    // 100
    "延展至頁面", "指定大小", "伽瑪校正", "值", "列印設定", "左邊界", "上邊界", "右邊界", "下邊界",
    "位置/大小",
    // 110
    "左上", "中上", "右上", "左中", "置中", "右中", "左下", "中下", "右下", "關閉",
    // 120
    "應用", "度量單位", "單位", "比率", "所有圖形", "Video for Windows", "檔案", "記憶體",
    "根據所選變更自動更新預覽", "全部列印",
    // 130
    "列印所選", "常用圖形檔案", "所有檔案", "HSV", "HSL", "RGB", "FFT", "銳利化", "色版", "像素",
    // 140
    "影格", "位元", "位元組", "dpi", "KB", "符合"};

// "Eksempel" at 0 returns in words 5 and 37 and, inflected as "eksemplet", in 128, so a plain
// search for the first form misses the last. "Huk." at 127 shortens "hukommelse", memory. The
// margins at 105 to 108 mix two patterns: "Topmargen" and "Bundmargen" are compounds, "Venstre
// margen" and "Højre margen" are two words, so they can't be assembled from the sides by one rule.
// "Top" at 30 is the Danish word too, and like the other entries that equal the English ones it is
// stored under this language.
constexpr std::string_view kDanish[] = {
    "Eksempel", "Original", "Resultat", "OK", "Annuller", "Lås eksempel",
    "Kopiér resultat til original", "Kontrast", "Lysstyrke", "Nuance",
    // 10
    "Mætning", "Værdi", "Grundfarve", "Ny farve", "Luminans", "Rød", "Grøn", "Blå", "Filterværdier",
    "Forudindstillinger",
    // 20
    "Divisor", "Indlæs", "Gem", "Udligning", "Tærskel", "Udlign", "Histogram", "Grå", "Lys",
    "Venstre",
    // 30
    "Top", "Bredde", "Højde", "Farve", "Andel af originalbillede", "Linse", "Brydning",
    "Eksempel på parametre", "Kvalitet", "DCT-metode",
    // 40
    "Udjævningsfaktor", "Gråtoner", "Optimal Huffman", "Original størrelse",
    "Komprimeret størrelse", "Avanceret", "Progressiv", "Komprimering", "Billedindeks",
    "Fotometrisk",
    // 50
    "Info om scannet dokument", "Navn", "Beskrivelse", "Sidenavn", "Sidenummer", "af",
    "Vandret position (tommer)", "Lodret position (tommer)", "Farver", "Gennemsigtig",
    // 60
    "Gennemsigtig farve", "Sammenflettet", "Baggrund", "Vandret position", "Lodret position",
    "Forsinkelse", "Filter", "Bølge", "Amplitude", "Bølgelængde",
    // 70
    "Fase", "Reflekterende", "Brugerfilter", "Morfologiske filtre", "Vinduesstørrelse", "Maksimum",
    "Minimum", "Åbning", "Lukning", "Rotér",
    // 80
    "Spejlvend", "Vandret", "Lodret", "Billede i frekvensdomænet", "Vælg området, der skal renses",
    "Ryd", "Nulstil", "Animér", "Indlæs filter", "Gem filter",
    // 90
    "Reliefkort", "Udskriv", "Margener", "tommer", "Højre", "Bund", "Placering", "Størrelse",
    "Normal", "Tilpas til side",
    // 100
    "Stræk til side", "Angivet størrelse", "Gammakorrektion", "Værdi", "Udskriftsopsætning",
    "Venstre margen", "Topmargen", "Højre margen", "Bundmargen", "Placering/størrelse",
    // 110
    "Øverst til venstre", "Øverst i midten", "Øverst til højre", "Midt til venstre", "Midte",
    "Midt til højre", "Nederst til venstre", "Nederst i midten", "Nederst til højre", "Luk",
    // 120
    "Anvend", "Måleenheder", "Enheder", "Forhold", "Al grafik", "Video for Windows", "Fil", "Huk.",
    "Opdaterer automatisk eksemplet med de valgte ændringer", "Udskriv alle",
    // 130
    "Udskriv valgte", "Almindelige grafikfiler", "Alle filer", "HSV", "HSL", "RGB", "FFT",
    "Skarphed", "Kanaler", "pixel",
    // 140
    "billeder", "bit", "byte", "dpi", "KB", "Tilpas"};

// Turkish has a dotted and a dotless i, each with its own capital: "İptal" at 4 starts with the
// dotted one, "Işık" at 28 with the dotless one. Changing case with the usual English rules would
// turn one letter into the other, so the texts are best shown in the case they have here. The "/"
// at 55 stands where English has "of" and counts as text, so it is stored. "Kapama" at 78 is the
// morphological closing and "Kapat" at 119 the command "Close".
constexpr std::string_view kTurkish[] = {
    "Önizleme", "Orijinal", "Sonuç", "Tamam", "İptal", "Önizlemeyi kilitle",
    "Sonucu orijinale kopyala", "Karşıtlık", "Parlaklık", "Ton",
    // 10
    "Doygunluk", "Değer", "Temel renk", "Yeni renk", "Işıklılık", "Kırmızı", "Yeşil", "Mavi",
    "Filtre değerleri", "Hazır ayarlar",
    // 20
    "Bölen", "Yükle", "Kaydet", "Eşitleme", "Eşik", "Eşitle", "Histogram", "Gri", "Işık", "Sol",
    // 30
    "Üst", "Genişlik", "Yükseklik", "Renk", "Orijinal görüntü oranı", "Mercek", "Kırılma",
    "Parametre önizlemesi", "Kalite", "DCT yöntemi",
    // 40
    "Yumuşatma katsayısı", "Gri tonlama", "En iyi Huffman", "Orijinal boyut", "Sıkıştırılmış boyut",
    "Gelişmiş", "Aşamalı", "Sıkıştırma", "Görüntü dizini", "Fotometrik",
    // 50
    "Taranmış belge bilgisi", "Ad", "Açıklama", "Sayfa adı", "Sayfa numarası", "/",
    "Yatay konum (inç)", "Dikey konum (inç)", "Renkler", "Saydam",
    // 60
    "Saydam renk", "Geçmeli", "Arka plan", "Yatay konum", "Dikey konum", "Gecikme süresi", "Filtre",
    "Dalga", "Genlik", "Dalga boyu",
    // 70
    "Faz", "Yansıtıcı", "Kullanıcı filtresi", "Morfolojik filtreler", "Pencere boyutu", "En büyük",
    "En küçük", "Açma", "Kapama", "Döndür",
    // 80
    "Çevir", "Yatay", "Dikey", "Frekans alanı görüntüsü", "Temizlenecek bölgeyi seçin", "Temizle",
    "Sıfırla", "Canlandır", "Filtre yükle", "Filtreyi kaydet",
    // 90
    "Kabartma haritası", "Yazdır", "Kenar boşlukları", "inç", "Sağ", "Alt", "Konum", "Boyut",
    "Normal", "Sayfaya sığdır",
    // 100
    "Sayfaya uzat", "Belirtilen boyut", "Gama düzeltmesi", "Değer", "Yazdırma ayarları",
    "Sol kenar boşluğu", "Üst kenar boşluğu", "Sağ kenar boşluğu", "Alt kenar boşluğu",
    "Konum/boyut",
    // 110
    "Sol üst", "Üst orta", "Sağ üst", "Sol orta", "Orta", "Sağ orta", "Sol alt", "Alt orta",
    "Sağ alt", "Kapat",
    // 120
    "Uygula", "Ölçü birimleri", "Birimler", "Oran", "Tüm grafikler", "Video for Windows", "Dosya",
    "Bell.", "Seçtiğiniz değişikliklerle önizlemeyi otomatik olarak günceller", "Tümünü yazdır",
    // 130
    "Seçileni yazdır", "Yaygın grafik dosyaları", "Tüm dosyalar", "HSV", "HSL", "RGB", "FFT",
    "Keskinleştir", "Kanallar", "piksel",
    // 140
    "kare", "bit", "bayt", "dpi", "KB", "Sığdır"};

// "명도" at 11 and "값" at 103 keep the colour component and the general value apart. "평활화" at 23 is
// the equalization itself, and "평활화 적용" at 25 adds the word for applying it, which makes it the
// command. "광도" at 14 is the luminosity and also begins "광도 해석" at 49, the photometric entry, so
// the shorter text is a prefix of the longer; a search by prefix would hit both. "가로" and "세로" at
// 81 and 82 recur in the positions at 56, 57, 63 and 64.
constexpr std::string_view kKorean[] = {
    "미리 보기", "원본", "결과", "확인", "취소", "미리 보기 잠금", "결과를 원본에 복사", "대비",
    "밝기", "색조",
    // 10
    "채도", "명도", "기본 색", "새 색", "광도", "빨강", "초록", "파랑", "필터 값", "사전 설정",
    // 20
    "제수", "불러오기", "저장", "평활화", "임계값", "평활화 적용", "히스토그램", "회색", "조명",
    "왼쪽",
    // 30
    "위쪽", "너비", "높이", "색", "원본 이미지 비율", "렌즈", "굴절", "매개변수 미리 보기", "품질",
    "DCT 방식",
    // 40
    "부드럽게 하기 계수", "회색조", "최적 허프만", "원본 크기", "압축 크기", "고급", "프로그레시브",
    "압축", "이미지 번호", "광도 해석",
    // 50
    "스캔 문서 정보", "이름", "설명", "페이지 이름", "페이지 번호", "중", "가로 위치 (인치)",
    "세로 위치 (인치)", "색상 수", "투명",
    // 60
    "투명 색", "인터레이스", "배경", "가로 위치", "세로 위치", "지연 시간", "필터", "물결", "진폭",
    "파장",
    // 70
    "위상", "반사", "사용자 필터", "형태학 필터", "창 크기", "최대", "최소", "열림 연산",
    "닫힘 연산", "회전",
    // 80
    "뒤집기", "가로", "세로", "주파수 영역 이미지", "지울 영역 선택", "지우기", "재설정",
    "애니메이션", "필터 불러오기", "필터 저장",
    // 90
    "범프 맵", "인쇄", "여백", "인치", "오른쪽", "아래쪽", "위치", "크기", "보통", "페이지에 맞춤",
    // 100
    "페이지에 늘이기", "지정 크기", "감마 보정", "값", "인쇄 설정", "왼쪽 여백", "위쪽 여백",
    "오른쪽 여백", "아래쪽 여백", "위치/크기",
    // 110
    "왼쪽 위", "가운데 위", "오른쪽 위", "왼쪽 가운데", "가운데", "오른쪽 가운데", "왼쪽 아래",
    "가운데 아래", "오른쪽 아래", "닫기",
    // 120
    "적용", "측정 단위", "단위", "비율", "모든 그래픽", "Video for Windows", "파일", "메모리",
    "선택한 변경 사항으로 미리 보기를 자동으로 업데이트합니다", "모두 인쇄",
    // 130
    "선택 항목 인쇄", "일반 그래픽 파일", "모든 파일", "HSV", "HSL", "RGB", "FFT", "선명하게",
    "채널", "픽셀",
    // 140
    "프레임", "비트", "바이트", "dpi", "KB", "맞춤"};

// Describes one array without its length in the type. The arrays themselves have the type "array
// of N views", which can't be mixed or looped over freely; as pointer and count they fit one table
// and one loop. The row owns no text, and a copy refers to the same words. The arrays are
// constants at namespace scope, so the pointers stay valid for the whole run of the program.
struct TLanguageRow {
    // Handed unchanged to IESetLanguageWord together with each word of the row. Each constant
    // appears in one entry of kRows, so no row sends words for a language another row has already
    // served. Pairing a constant with the wrong array compiles without complaint, because the
    // arrays all have the same type; only the names side by side in kRows show the match.
    TMsgLanguage language;
    // Points at the first entry, so words[i] is the text of word id i for i from 0 to count - 1.
    // The views in turn refer to string literals, so reading an entry copies no characters.
    const std::string_view* words;
    // Upper bound of the inner loop in IEFillAllWordTables. Through the check in Row it equals
    // kIEWordCount, 146 entries, so the ids run from 0 to 145 and lose nothing in the cast to
    // uint8_t. That cast would begin to repeat ids if the tables ever grew beyond 256 words.
    size_t count;
};

// Takes the array by reference, so the compiler deduces N from the argument and nobody writes a
// length by hand; a bare pointer would not be accepted. For kEnglish N is 146, and the result
// holds the language, the address of the first entry and that number. Being constexpr, it lets
// kRows be built entirely while compiling, so the table is ready before any code runs and needs no
// initialisation order. Adding a language takes a new array and a line with Row in kRows; an array
// without such a line is never sent to the library.
template <size_t N>
constexpr TLanguageRow Row(TMsgLanguage language, const std::string_view (&words)[N]) {
    // Catches a lost comma: two adjacent literals merge into one, as in "Red" "Green", and the
    // array shrinks from 146 entries to 145, with each later word one id too low. It checks the
    // number only. Two swapped entries, or a lost comma made up for by an extra entry, still pass,
    // so the markers at every tenth id remain the way to check positions. When kIEWordCount
    // changes, each array has to gain or lose an entry at the same place before the code compiles
    // again.
    static_assert(N == kIEWordCount, "every language row holds one entry per word id");
    // The array turns into a pointer to its first element here and its length would be lost, so N
    // is stored beside it. Because both come from the same argument, a row's count can't disagree
    // with its array, which the loop relies on when it indexes without a further check.
    return {language, words, N};
}

// In filling order.
constexpr TLanguageRow kRows[] = {
    Row(msEnglish, kEnglish),
    Row(msItalian, kItalian),
    Row(msGerman, kGerman),
    Row(msSpanish, kSpanish),
    Row(msFrench, kFrench),
    Row(msPortuguese, kPortuguese),
    Row(msGreek, kGreek),
    Row(msRussian, kRussian),
    Row(msDutch, kDutch),
    Row(msSwedish, kSwedish),
    Row(msPolish, kPolish),
    Row(msJapanese, kJapanese),
    Row(msCzech, kCzech),
    Row(msFinnish, kFinnish),
    Row(msFarsi, kFarsi),
    Row(msChinese, kChinese),
    Row(msChineseTraditional, kChineseTraditional),
    Row(msDanish, kDanish),
    Row(msTurkish, kTurkish),
    Row(msKorean, kKorean),
};

} // namespace

// Makes one call per non-empty entry: 20 rows of 146 words are 2920 entries, and the one empty
// text, Polish word 123, leaves 2919 calls. Each call is given a std::string built from the view
// for that call. The function takes no argument and keeps no record of having run, so calling it
// again repeats all the calls with the same values. If building a string throws for lack of
// memory, the exception reaches the caller and the languages after that point are not sent.
void IEFillAllWordTables() {
    // The outer loop follows the order of kRows, English first and Korean last; the inner index
    // doubles as the word id. For the German row, index 4 sends msGerman, 4 and "Abbrechen". The
    // test for empty text comes before the call, so a missing translation is not sent as a blank
    // word; for Polish the ids go from 122 straight to 124. The index itself still advances over
    // the gap, which keeps "Wszystkie obrazy" at 124. An untranslated word must therefore be left
    // as an empty literal and not removed from its array.
    for (const TLanguageRow& row : kRows)
        for (size_t word = 0; word < row.count; ++word)
            if (!row.words[word].empty())
                IESetLanguageWord(row.language, static_cast<uint8_t>(word),
                                  std::string(row.words[word]));
}

} // namespace imaging
