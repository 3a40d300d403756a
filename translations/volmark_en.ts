<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>TBatchRun</name>
    <message>
        <source>В скрипте &quot;%1&quot; не сохранён сервер</source>
        <translation>The script &quot;%1&quot; stores no server</translation>
    </message>
    <message>
        <source>Не задана переменная окружения &quot;%1&quot; (секрет скрипта)</source>
        <translation>The environment variable &quot;%1&quot; is not set (a secret of the script)</translation>
    </message>
</context>
<context>
    <name>TCharset</name>
    <message>
        <source>Кодировка %1 недоступна в этой системе</source>
        <translation>The character set %1 is not available on this system</translation>
    </message>
    <message>
        <source>Неизвестная кодировка &quot;%1&quot; (известны: %2)</source>
        <translation>Unknown character set &quot;%1&quot; (known: %2)</translation>
    </message>
    <message>
        <source>Символ &quot;%1&quot; (U+%2) команды &quot;%3&quot; нельзя передать в кодировке %4</source>
        <translation>The character &quot;%1&quot; (U+%2) of the command &quot;%3&quot; cannot be sent in the character set %4</translation>
    </message>
</context>
<context>
    <name>TFileTransaction</name>
    <message>
        <source>Журнал &quot;%1&quot;, строка %2: &quot;%3&quot;. Журнал может называть только файлы программы: файл состояния и файлы .xml прямо в папке скриптов, каждый со своим временным файлом рядом. Ничего не изменено; удалите журнал, если его оставила не программа</source>
        <translation>The journal &quot;%1&quot;, line %2: &quot;%3&quot;. A journal may name only the program&apos;s own files: the state file and the .xml files directly inside the script folder, each with its temporary file beside it. Nothing was changed; remove the journal if the program did not leave it</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; нельзя заменить в составе группы: так заменяются только файл состояния и файлы .xml прямо в папке скриптов</source>
        <translation>The file &quot;%1&quot; cannot be replaced as part of a group: only the state file and the .xml files directly inside the script folder are replaced that way</translation>
    </message>
</context>
<context>
    <name>TISParams</name>
    <message>
        <source>&quot;%1&quot; нельзя сохранить: в нём есть символ %2</source>
        <translation>&quot;%1&quot; cannot be stored: it holds the character %2</translation>
    </message>
</context>
<context>
    <name>TOutputView</name>
    <message>
        <source>Найти...</source>
        <translation>Find...</translation>
    </message>
    <message>
        <source>Найти далее</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>Найти ранее</source>
        <translation>Find Previous</translation>
    </message>
    <message>
        <source>Найти:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>Учитывать регистр</source>
        <translation>Match case</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Not found</translation>
    </message>
</context>
<context>
    <name>TOwnFile</name>
    <message>
        <source>именованный канал</source>
        <translation>a FIFO</translation>
    </message>
    <message>
        <source>устройство</source>
        <translation>a device</translation>
    </message>
    <message>
        <source>сокет</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>особый файл</source>
        <translation>a special file</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; является символической ссылкой. Volmark не пишет и не читает свои файлы через ссылки: поставьте на его место обычный файл (ссылка на папку допустима)</source>
        <translation>The file &quot;%1&quot; is a symbolic link. Volmark neither writes nor reads its own files through links: put a regular file in its place (a link to a folder is fine)</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не является обычным файлом (%2). Volmark работает только с обычными файлами</source>
        <translation>The file &quot;%1&quot; is not a regular file (%2). Volmark works only with regular files</translation>
    </message>
</context>
<context>
    <name>TProtectionStep</name>
    <message>
        <source>%1: неверный формат файла</source>
        <translation>%1: Invalid file format</translation>
    </message>
</context>
<context>
    <name>TProtocol</name>
    <message>
        <source>Неизвестный протокол &quot;%1&quot; (известны: %2)</source>
        <translation>Unknown protocol &quot;%1&quot; (known: %2)</translation>
    </message>
</context>
<context>
    <name>TResourceStrings</name>
    <message>
        <source>Пароли не совпадают, повторите ввод!</source>
        <comment>65061</comment>
        <translation>The passwords do not match, please enter them again!</translation>
    </message>
    <message>
        <source>Пароль меньше 3-х символов!</source>
        <comment>65062</comment>
        <translation>The password is shorter than 3 characters!</translation>
    </message>
    <message>
        <source>Не удалось расшифровать конфиг файл!</source>
        <comment>65063</comment>
        <translation>Could not decrypt the configuration file!</translation>
    </message>
    <message>
        <source>Не удалось зашифровать конфиг файл</source>
        <comment>65064</comment>
        <translation>Could not encrypt the configuration file</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить скрипт %s ?</source>
        <comment>65065</comment>
        <translation>Do you really want to delete the script %s ?</translation>
    </message>
    <message>
        <source>Запрос названия скрипта</source>
        <comment>65066</comment>
        <translation>Script name</translation>
    </message>
    <message>
        <source>Введите название скрипта</source>
        <comment>65067</comment>
        <translation>Enter the name of the script</translation>
    </message>
</context>
<context>
    <name>TRunEngine</name>
    <message>
        <source>Символ команды &quot;%1&quot; нельзя передать в кодировке %2</source>
        <translation>A character of the command &quot;%1&quot; cannot be sent in the character set %2</translation>
    </message>
</context>
<context>
    <name>TRunMarks</name>
    <message>
        <source>Команда отправлена</source>
        <translation>Command sent</translation>
    </message>
    <message>
        <source>Ожидается ответ сервера</source>
        <translation>Waiting for the server</translation>
    </message>
    <message>
        <source>Скрипт завершён: строка окончания</source>
        <translation>Script ended: terminator</translation>
    </message>
    <message>
        <source>Скрипт завершён: стоп-строка</source>
        <translation>Script ended: stop line</translation>
    </message>
    <message>
        <source>Скрипт завершён: все строки отправлены</source>
        <translation>Script ended: every line sent</translation>
    </message>
    <message>
        <source>Скрипт прерван: соединение разорвано</source>
        <translation>Script interrupted: connection closed</translation>
    </message>
    <message>
        <source>Скрипт остановлен</source>
        <translation>Script stopped</translation>
    </message>
    <message>
        <source>Скрипт прерван: получен текст ошибки &quot;%1&quot;</source>
        <translation>Script ended: the failure text &quot;%1&quot; arrived</translation>
    </message>
    <message>
        <source>Скрипт прерван: получен текст ошибки</source>
        <translation>Script ended: a failure text arrived</translation>
    </message>
</context>
<context>
    <name>TScriptLibrary</name>
    <message>
        <source>Не удалось создать файл &quot;%1&quot;. Имя скрипта не может выводить за пределы папки &quot;%2&quot;</source>
        <translation>Cannot create file &quot;%1&quot;. A script name may not lead out of the folder &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Строку %1 скрипта нельзя сохранить: в ней есть символ %2</source>
        <translation>Script line %1 cannot be stored: it holds the character %2</translation>
    </message>
    <message>
        <source>%1: недопустимое значение параметра %2: &quot;%3&quot;</source>
        <translation>%1: invalid value of the parameter %2: &quot;%3&quot;</translation>
    </message>
    <message>
        <source>Текст ошибки нельзя сохранить: в нём есть символ %1</source>
        <translation>The failure text cannot be saved: it holds the character %1</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TfrmPassword</name>
    <message>
        <source>Введите пароль</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfrmProperty</name>
    <message>
        <source>Параметры</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Разделитель эхоответа:</source>
        <translation>Echo divider:</translation>
    </message>
    <message>
        <source>Включить защиту:</source>
        <translation>Enable protection:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Повтор пароля:</source>
        <translation>Repeat password:</translation>
    </message>
    <message>
        <source>Язык:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Эти файлы скриптов зашифрованы, а ключ к ним неизвестен; они оставлены без изменений:</source>
        <translation>These script files are encrypted with an unknown key and were left unchanged:</translation>
    </message>
    <message>
        <source>Пароль изменён, но не все файлы удалось заменить; замена завершится при следующем запуске:</source>
        <translation>The password was changed, but not every file could be replaced yet; the replacement completes at the next start:</translation>
    </message>
</context>
<context>
    <name>TfrmScriptSettings</name>
    <message>
        <source>Имя секрета &quot;%1&quot; может состоять только из латинских букв, цифр и знака _</source>
        <translation>The name of a secret, &quot;%1&quot;, may hold only Latin letters, digits and _</translation>
    </message>
    <message>
        <source>Настройки скрипта</source>
        <translation>Script settings</translation>
    </message>
    <message>
        <source>Тексты ошибок (по одному в строке):</source>
        <translation>Failure texts (one a line):</translation>
    </message>
    <message>
        <source>Тайм-аут без вывода, с:</source>
        <translation>Time-out without output, s:</translation>
    </message>
    <message>
        <source>15 (по умолчанию)</source>
        <translation>15 (default)</translation>
    </message>
    <message>
        <source>Разрыв соединения до конца скрипта — ошибка</source>
        <translation>A close before the end of the script is a failure</translation>
    </message>
    <message>
        <source>Секреты ${ИМЯ}:</source>
        <translation>Secrets ${NAME}:</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfrmVolmark</name>
    <message>
        <source>Volmark</source>
        <translation>Volmark</translation>
    </message>
    <message>
        <source>&amp;Сервер:</source>
        <translation>Ser&amp;ver:</translation>
    </message>
    <message>
        <source>&amp;Порт:</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>Команда:</source>
        <translation>Command:</translation>
    </message>
    <message>
        <source>Скрипты:</source>
        <translation>Scripts:</translation>
    </message>
    <message>
        <source>Главное</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>Скрипты</source>
        <translation>Scripts</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Загрузить скрипты</source>
        <translation>Load scripts</translation>
    </message>
    <message>
        <source>Сохранить скрипт</source>
        <translation>Save script</translation>
    </message>
    <message>
        <source>Создаёт скрипт на основании командного окна</source>
        <translation>Creates a script from the command pane</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Запустить</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Закрыть приложение</source>
        <translation>Close the application</translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Удалить скрипт</source>
        <translation>Delete script</translation>
    </message>
    <message>
        <source>Выполнить</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Имя скрипта &quot;%1&quot; содержит символ %2, который нельзя сохранить в файле состояния; выбранный скрипт не запоминается.</source>
        <translation>The script name &quot;%1&quot; holds the character %2, which the state file cannot store; the selected script is not remembered.</translation>
    </message>
    <message>
        <source>Остановить скрипт</source>
        <translation>Stop script</translation>
    </message>
    <message>
        <source>Кодировка</source>
        <translation>Character set</translation>
    </message>
    <message>
        <source>UTF-8</source>
        <translation>UTF-8</translation>
    </message>
    <message>
        <source>Windows-1251</source>
        <translation>Windows-1251</translation>
    </message>
    <message>
        <source>KOI8-R</source>
        <translation>KOI8-R</translation>
    </message>
    <message>
        <source>CP866</source>
        <translation>CP866</translation>
    </message>
    <message>
        <source>Скрипт &quot;%1&quot; уже существует. Заменить его?</source>
        <translation>The script &quot;%1&quot; already exists. Replace it?</translation>
    </message>
    <message>
        <source>Неизвестный ключ узла</source>
        <translation>Unknown host key</translation>
    </message>
    <message>
        <source>Ключ узла %1 (порт %2) ещё неизвестен.

Тип ключа: %3
Отпечаток: %4

Принять ключ и добавить его в known_hosts?</source>
        <translation>The host key of %1 (port %2) is not known yet.

Key type: %3
Fingerprint: %4

Accept the key and add it to known_hosts?</translation>
    </message>
    <message>
        <source>Настройки скрипта...</source>
        <translation>Script settings...</translation>
    </message>
    <message>
        <source>Секрет скрипта</source>
        <translation>Script secret</translation>
    </message>
    <message>
        <source>Значение секрета %1:</source>
        <translation>Value of the secret %1:</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>(местный пользователь)</source>
        <translation>(the local user)</translation>
    </message>
    <message>
        <source>Пароль SSH</source>
        <translation>SSH password</translation>
    </message>
    <message>
        <source>Пароль пользователя %1 на %2:</source>
        <translation>Password of %1 at %2:</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Логин:</source>
        <translation>&amp;User:</translation>
    </message>
    <message>
        <source>Протокол подключения</source>
        <translation>Protocol to connect with</translation>
    </message>
    <message>
        <source>Пользователь SSH (пусто: местный пользователь)</source>
        <translation>SSH user (empty: the local user)</translation>
    </message>
</context>
</TS>
