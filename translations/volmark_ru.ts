<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru_RU">
<context>
    <name>TBatchRun</name>
    <message>
        <source>В скрипте &quot;%1&quot; не сохранён сервер</source>
        <translation>В скрипте &quot;%1&quot; не сохранён сервер</translation>
    </message>
    <message>
        <source>Не задана переменная окружения &quot;%1&quot; (секрет скрипта)</source>
        <translation>Не задана переменная окружения &quot;%1&quot; (секрет скрипта)</translation>
    </message>
</context>
<context>
    <name>TCharset</name>
    <message>
        <source>Кодировка %1 недоступна в этой системе</source>
        <translation>Кодировка %1 недоступна в этой системе</translation>
    </message>
    <message>
        <source>Неизвестная кодировка &quot;%1&quot; (известны: %2)</source>
        <translation>Неизвестная кодировка &quot;%1&quot; (известны: %2)</translation>
    </message>
    <message>
        <source>Символ &quot;%1&quot; (U+%2) команды &quot;%3&quot; нельзя передать в кодировке %4</source>
        <translation>Символ &quot;%1&quot; (U+%2) команды &quot;%3&quot; нельзя передать в кодировке %4</translation>
    </message>
</context>
<context>
    <name>TFileTransaction</name>
    <message>
        <source>Журнал &quot;%1&quot;, строка %2: &quot;%3&quot;. Журнал может называть только файлы программы: файл состояния и файлы .xml прямо в папке скриптов, каждый со своим временным файлом рядом. Ничего не изменено; удалите журнал, если его оставила не программа</source>
        <translation>Журнал &quot;%1&quot;, строка %2: &quot;%3&quot;. Журнал может называть только файлы программы: файл состояния и файлы .xml прямо в папке скриптов, каждый со своим временным файлом рядом. Ничего не изменено; удалите журнал, если его оставила не программа</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; нельзя заменить в составе группы: так заменяются только файл состояния и файлы .xml прямо в папке скриптов</source>
        <translation>Файл &quot;%1&quot; нельзя заменить в составе группы: так заменяются только файл состояния и файлы .xml прямо в папке скриптов</translation>
    </message>
</context>
<context>
    <name>TISParams</name>
    <message>
        <source>&quot;%1&quot; нельзя сохранить: в нём есть символ %2</source>
        <translation>&quot;%1&quot; нельзя сохранить: в нём есть символ %2</translation>
    </message>
</context>
<context>
    <name>TOutputView</name>
    <message>
        <source>Найти...</source>
        <translation>Найти...</translation>
    </message>
    <message>
        <source>Найти далее</source>
        <translation>Найти далее</translation>
    </message>
    <message>
        <source>Найти ранее</source>
        <translation>Найти ранее</translation>
    </message>
    <message>
        <source>Найти:</source>
        <translation>Найти:</translation>
    </message>
    <message>
        <source>Учитывать регистр</source>
        <translation>Учитывать регистр</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Не найдено</translation>
    </message>
</context>
<context>
    <name>TOwnFile</name>
    <message>
        <source>именованный канал</source>
        <translation>именованный канал</translation>
    </message>
    <message>
        <source>устройство</source>
        <translation>устройство</translation>
    </message>
    <message>
        <source>сокет</source>
        <translation>сокет</translation>
    </message>
    <message>
        <source>особый файл</source>
        <translation>особый файл</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; является символической ссылкой. Volmark не пишет и не читает свои файлы через ссылки: поставьте на его место обычный файл (ссылка на папку допустима)</source>
        <translation>Файл &quot;%1&quot; является символической ссылкой. Volmark не пишет и не читает свои файлы через ссылки: поставьте на его место обычный файл (ссылка на папку допустима)</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не является обычным файлом (%2). Volmark работает только с обычными файлами</source>
        <translation>Файл &quot;%1&quot; не является обычным файлом (%2). Volmark работает только с обычными файлами</translation>
    </message>
</context>
<context>
    <name>TProtectionStep</name>
    <message>
        <source>%1: неверный формат файла</source>
        <translation>%1: неверный формат файла</translation>
    </message>
</context>
<context>
    <name>TProtocol</name>
    <message>
        <source>Неизвестный протокол &quot;%1&quot; (известны: %2)</source>
        <translation>Неизвестный протокол &quot;%1&quot; (известны: %2)</translation>
    </message>
</context>
<context>
    <name>TResourceStrings</name>
    <message>
        <source>Пароли не совпадают, повторите ввод!</source>
        <comment>65061</comment>
        <translation>Пароли не совпадают, повторите ввод!</translation>
    </message>
    <message>
        <source>Пароль меньше 3-х символов!</source>
        <comment>65062</comment>
        <translation>Пароль меньше 3-х символов!</translation>
    </message>
    <message>
        <source>Не удалось расшифровать конфиг файл!</source>
        <comment>65063</comment>
        <translation>Не удалось расшифровать конфиг файл!</translation>
    </message>
    <message>
        <source>Не удалось зашифровать конфиг файл</source>
        <comment>65064</comment>
        <translation>Не удалось зашифровать конфиг файл</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить скрипт %s ?</source>
        <comment>65065</comment>
        <translation>Вы действительно хотите удалить скрипт %s ?</translation>
    </message>
    <message>
        <source>Запрос названия скрипта</source>
        <comment>65066</comment>
        <translation>Запрос названия скрипта</translation>
    </message>
    <message>
        <source>Введите название скрипта</source>
        <comment>65067</comment>
        <translation>Введите название скрипта</translation>
    </message>
</context>
<context>
    <name>TRunEngine</name>
    <message>
        <source>Символ команды &quot;%1&quot; нельзя передать в кодировке %2</source>
        <translation>Символ команды &quot;%1&quot; нельзя передать в кодировке %2</translation>
    </message>
</context>
<context>
    <name>TRunMarks</name>
    <message>
        <source>Команда отправлена</source>
        <translation>Команда отправлена</translation>
    </message>
    <message>
        <source>Ожидается ответ сервера</source>
        <translation>Ожидается ответ сервера</translation>
    </message>
    <message>
        <source>Скрипт завершён: строка окончания</source>
        <translation>Скрипт завершён: строка окончания</translation>
    </message>
    <message>
        <source>Скрипт завершён: стоп-строка</source>
        <translation>Скрипт завершён: стоп-строка</translation>
    </message>
    <message>
        <source>Скрипт завершён: все строки отправлены</source>
        <translation>Скрипт завершён: все строки отправлены</translation>
    </message>
    <message>
        <source>Скрипт прерван: соединение разорвано</source>
        <translation>Скрипт прерван: соединение разорвано</translation>
    </message>
    <message>
        <source>Скрипт остановлен</source>
        <translation>Скрипт остановлен</translation>
    </message>
    <message>
        <source>Скрипт прерван: получен текст ошибки &quot;%1&quot;</source>
        <translation>Скрипт прерван: получен текст ошибки &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Скрипт прерван: получен текст ошибки</source>
        <translation>Скрипт прерван: получен текст ошибки</translation>
    </message>
</context>
<context>
    <name>TScriptLibrary</name>
    <message>
        <source>Не удалось создать файл &quot;%1&quot;. Имя скрипта не может выводить за пределы папки &quot;%2&quot;</source>
        <translation>Не удалось создать файл &quot;%1&quot;. Имя скрипта не может выводить за пределы папки &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Строку %1 скрипта нельзя сохранить: в ней есть символ %2</source>
        <translation>Строку %1 скрипта нельзя сохранить: в ней есть символ %2</translation>
    </message>
    <message>
        <source>%1: недопустимое значение параметра %2: &quot;%3&quot;</source>
        <translation>%1: недопустимое значение параметра %2: &quot;%3&quot;</translation>
    </message>
    <message>
        <source>Текст ошибки нельзя сохранить: в нём есть символ %1</source>
        <translation>Текст ошибки нельзя сохранить: в нём есть символ %1</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>О программе</source>
        <translation>О программе</translation>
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
        <translation>Введите пароль</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>TfrmProperty</name>
    <message>
        <source>Параметры</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Разделитель эхоответа:</source>
        <translation>Разделитель эхоответа:</translation>
    </message>
    <message>
        <source>Включить защиту:</source>
        <translation>Включить защиту:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Повтор пароля:</source>
        <translation>Повтор пароля:</translation>
    </message>
    <message>
        <source>Язык:</source>
        <translation>Язык:</translation>
    </message>
    <message>
        <source>Эти файлы скриптов зашифрованы, а ключ к ним неизвестен; они оставлены без изменений:</source>
        <translation>Эти файлы скриптов зашифрованы, а ключ к ним неизвестен; они оставлены без изменений:</translation>
    </message>
    <message>
        <source>Пароль изменён, но не все файлы удалось заменить; замена завершится при следующем запуске:</source>
        <translation>Пароль изменён, но не все файлы удалось заменить; замена завершится при следующем запуске:</translation>
    </message>
</context>
<context>
    <name>TfrmScriptSettings</name>
    <message>
        <source>Имя секрета &quot;%1&quot; может состоять только из латинских букв, цифр и знака _</source>
        <translation>Имя секрета &quot;%1&quot; может состоять только из латинских букв, цифр и знака _</translation>
    </message>
    <message>
        <source>Настройки скрипта</source>
        <translation>Настройки скрипта</translation>
    </message>
    <message>
        <source>Тексты ошибок (по одному в строке):</source>
        <translation>Тексты ошибок (по одному в строке):</translation>
    </message>
    <message>
        <source>Тайм-аут без вывода, с:</source>
        <translation>Тайм-аут без вывода, с:</translation>
    </message>
    <message>
        <source>15 (по умолчанию)</source>
        <translation>15 (по умолчанию)</translation>
    </message>
    <message>
        <source>Разрыв соединения до конца скрипта — ошибка</source>
        <translation>Разрыв соединения до конца скрипта — ошибка</translation>
    </message>
    <message>
        <source>Секреты ${ИМЯ}:</source>
        <translation>Секреты ${ИМЯ}:</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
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
        <translation>&amp;Сервер:</translation>
    </message>
    <message>
        <source>&amp;Порт:</source>
        <translation>&amp;Порт:</translation>
    </message>
    <message>
        <source>Команда:</source>
        <translation>Команда:</translation>
    </message>
    <message>
        <source>Скрипты:</source>
        <translation>Скрипты:</translation>
    </message>
    <message>
        <source>Главное</source>
        <translation>Главное</translation>
    </message>
    <message>
        <source>Скрипты</source>
        <translation>Скрипты</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Помощь</translation>
    </message>
    <message>
        <source>Загрузить скрипты</source>
        <translation>Загрузить скрипты</translation>
    </message>
    <message>
        <source>Сохранить скрипт</source>
        <translation>Сохранить скрипт</translation>
    </message>
    <message>
        <source>Создаёт скрипт на основании командного окна</source>
        <translation>Создаёт скрипт на основании командного окна</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translation>Подключиться</translation>
    </message>
    <message>
        <source>Отключиться</source>
        <translation>Отключиться</translation>
    </message>
    <message>
        <source>Запустить</source>
        <translation>Запустить</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Закрыть приложение</source>
        <translation>Закрыть приложение</translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation>О Программе</translation>
    </message>
    <message>
        <source>Удалить скрипт</source>
        <translation>Удалить скрипт</translation>
    </message>
    <message>
        <source>Выполнить</source>
        <translation>Выполнить</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Имя скрипта &quot;%1&quot; содержит символ %2, который нельзя сохранить в файле состояния; выбранный скрипт не запоминается.</source>
        <translation>Имя скрипта &quot;%1&quot; содержит символ %2, который нельзя сохранить в файле состояния; выбранный скрипт не запоминается.</translation>
    </message>
    <message>
        <source>Остановить скрипт</source>
        <translation>Остановить скрипт</translation>
    </message>
    <message>
        <source>Кодировка</source>
        <translation>Кодировка</translation>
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
        <translation>Скрипт &quot;%1&quot; уже существует. Заменить его?</translation>
    </message>
    <message>
        <source>Неизвестный ключ узла</source>
        <translation>Неизвестный ключ узла</translation>
    </message>
    <message>
        <source>Ключ узла %1 (порт %2) ещё неизвестен.

Тип ключа: %3
Отпечаток: %4

Принять ключ и добавить его в known_hosts?</source>
        <translation>Ключ узла %1 (порт %2) ещё неизвестен.

Тип ключа: %3
Отпечаток: %4

Принять ключ и добавить его в known_hosts?</translation>
    </message>
    <message>
        <source>Настройки скрипта...</source>
        <translation>Настройки скрипта...</translation>
    </message>
    <message>
        <source>Секрет скрипта</source>
        <translation>Секрет скрипта</translation>
    </message>
    <message>
        <source>Значение секрета %1:</source>
        <translation>Значение секрета %1:</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>(местный пользователь)</source>
        <translation>(местный пользователь)</translation>
    </message>
    <message>
        <source>Пароль SSH</source>
        <translation>Пароль SSH</translation>
    </message>
    <message>
        <source>Пароль пользователя %1 на %2:</source>
        <translation>Пароль пользователя %1 на %2:</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>&amp;Логин:</source>
        <translation>&amp;Логин:</translation>
    </message>
    <message>
        <source>Протокол подключения</source>
        <translation>Протокол подключения</translation>
    </message>
    <message>
        <source>Пользователь SSH (пусто: местный пользователь)</source>
        <translation>Пользователь SSH (пусто: местный пользователь)</translation>
    </message>
</context>
</TS>
